// `trieq process` as a tool among others: standard input and output, FIFOs,
// streams of unknown length, formats chosen by name, encoder quality, tags,
// and many files at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 48000;  // one that Opus takes too
constexpr int64_t kFrames = 10000;

const std::vector<std::string> kPeak = {"--peak", "1k:5:3"};
Bands PeakBand() {
  Bands b;
  b.peakFreq = 1000.0f;
  b.peakGain = 5;
  b.peakQ = 3;
  return b;
}

// Runs `script` with bash, "$TRIEQ" naming the program, in `dir`; its
// standard output and error are captured.
CliResult RunShell(const TempDir& dir, const std::string& script) {
  const std::string out = dir / ".shell-out";
  const std::string err = dir / ".shell-err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    setenv("TRIEQ", TRIEQ_CLI_PATH, 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return WaitCli(pid, out, err);
}

// A file of `frames` of the test signal; what it holds, as read back.
Audio MakeInput(const std::string& path, int format, int channels, int64_t frames = kFrames) {
  return WriteAudio(path, format, channels, kRate, TestSignal(channels, frames, 0.5, 11));
}

// ------------------------------------------------------------ pipes

struct PipeCase {
  const char* name;
  int format;
  const char* extension;
  // false: Ogg, whose stream serial number is new each time
  bool sameBytes;
};

// "-" as IN and OUT gives what file to file gives; the summary goes to
// standard error, never into the audio, also when OUT is a file.
TEST(Pipes, StandardInputAndOutputCarryTheAudioAndNothingElse) {
  const PipeCase cases[] = {
      {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", true},
      {"wavfloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", true},
      {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac", true},
      {"au16", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au", true},
      {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", false},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string ext = c.extension;
    MakeInput(dir / ("in." + ext), c.format, 2);
    const CliResult file = RunCli(Args({"process", dir / ("in." + ext), dir / ("ref." + ext)}, kPeak));
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "");
    EXPECT_NE(file.err.find("ref." + ext + ": 0.208 s stereo"), std::string::npos) << file.err;

    // The container of "-" is the input's own; --format names it as well.
    // A FIFO named as IN is read as standard input is.
    const std::string pipe = "cat in." + ext + " | \"$TRIEQ\" process -";
    const std::string fifo = "mkfifo fifo; cat in." + ext + " > fifo & \"$TRIEQ\" process fifo";
    for (const auto& [in, format] : {std::pair<std::string, std::string>{pipe, ""},
                                     {pipe, " --format " + ext},
                                     {fifo, ""}}) {
      SCOPED_TRACE(in + format);
      const CliResult piped =
          RunShell(dir, "rm -f fifo; " + in + " - --peak 1k:5:3" + format + " > piped");
      ASSERT_EQ(piped.status, 0) << piped.err;
      EXPECT_NE(piped.err.find("standard output: 0.208 s stereo"), std::string::npos) << piped.err;
      if (c.sameBytes) {
        EXPECT_EQ(ReadBytes(dir / "piped"), ReadBytes(dir / ("ref." + ext)));
      } else {
        const Audio got = ReadAudio(dir / "piped");
        EXPECT_EQ(got.format, c.format);
        EXPECT_TRUE(SameBits(got.samples, ReadAudio(dir / ("ref." + ext)).samples));
      }
    }
  }
}

// A WAV from a writer that could not seek back has a placeholder for its
// length: the stream is equalised to its end, as the library does it.
TEST(Pipes, AStreamOfUnknownLengthIsReadToItsEnd) {
  TempDir dir;
  const Audio stored = MakeInput(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  const std::string bytes = ReadBytes(dir / "in.wav");
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::vector<float> expected = LibraryOutput(stored.samples, 1, kRate, PeakBand());
  for (const uint32_t placeholder : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x7FFFF000u}) {
    SCOPED_TRACE(placeholder);
    std::string patched = bytes;
    for (int i = 0; i < 4; ++i) {
      patched[4 + i] = static_cast<char>(placeholder >> (8 * i));
      patched[data + 4 + i] = static_cast<char>(placeholder >> (8 * i));
    }
    std::ofstream(dir / "stream.wav", std::ios::binary) << patched;
    const CliResult r = RunShell(
        dir, "rm -f out.wav; cat stream.wav | \"$TRIEQ\" process - out.wav --type float "
             "--peak 1k:5:3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("out.wav: 0.208 s mono"), std::string::npos) << r.err;
    const Audio out = ReadAudio(dir / "out.wav");
    EXPECT_EQ(out.Frames(), kFrames);
    EXPECT_TRUE(SameBits(out.samples, expected));
    // Written as RF64, in case it passed 4 GiB; it did not, so readers get
    // a WAV: WAVE_FORMAT_EXTENSIBLE, its space for the 64-bit sizes a JUNK
    // chunk.
    EXPECT_EQ(out.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    const std::string header = ReadBytes(dir / "out.wav").substr(0, 16);
    EXPECT_EQ(header.substr(0, 4) + header.substr(8, 8), "RIFFWAVEJUNK");
  }
  // A sweep is laid out over the whole length, which such a stream lacks.
  const CliResult sweep = RunShell(
      dir, "cat stream.wav | \"$TRIEQ\" process - swept.wav --peak 1k:5:3 --sweep 200:2k");
  EXPECT_EQ(sweep.status, 1);
  EXPECT_NE(sweep.err.find("--sweep needs the length of IN"), std::string::npos) << sweep.err;
  EXPECT_FALSE(Exists(dir / "swept.wav"));
}

// Standard input or output that reaches the other file of the run, through
// the shell's redirections, is refused like a name of it: the input stays
// as it was.
TEST(Pipes, AnInputReachedThroughADescriptorIsNeverWritten) {
  TempDir dir;
  MakeInput(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  ASSERT_EQ(link((dir / "in.wav").c_str(), (dir / "hard.wav").c_str()), 0);
  const std::string before = ReadBytes(dir / "in.wav");
  struct Case {
    const char* script;  // after "$TRIEQ" process
    const char* message;
  } const cases[] = {
      {"in.wav - 1<>in.wav", "OUT is -, standard output, which goes to IN (in.wav); trieq never "
                             "writes its input: send standard output elsewhere"},
      {"in.wav - >>in.wav", "OUT is -, standard output, which goes to IN (in.wav)"},
      {"in.wav - 1<>hard.wav", "OUT is -, standard output, which goes to IN (in.wav)"},
      {"in.wav - -f 1<>in.wav", "OUT is -, standard output, which goes to IN (in.wav)"},
      {"- - <in.wav 1<>in.wav", "IN and OUT are -, and standard input and output are the same "
                                "file; trieq never writes its input"},
      {"- in.wav -f <in.wav", "IN is -, standard input, which reads OUT (in.wav); trieq never "
                              "writes its input: give another OUT"},
      {"- hard.wav -f <in.wav", "IN is -, standard input, which reads OUT (hard.wav)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const CliResult r =
        RunShell(dir, std::string("\"$TRIEQ\" process --peak 1k:5:3 ") + c.script);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("trieq: " + std::string(c.message)), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadBytes(dir / "in.wav"), before);
  }
  // Another file, or a pipe both ways, is written as ever.
  const CliResult other = RunShell(dir, "\"$TRIEQ\" process in.wav - -q --peak 1k:5:3 1<>out.wav");
  EXPECT_EQ(other.status, 0) << other.err;
  const CliResult piped =
      RunShell(dir, "cat in.wav | \"$TRIEQ\" process - - -q --peak 1k:5:3 | cat >piped.wav");
  EXPECT_EQ(piped.status, 0) << piped.err;
  // The same bytes, but for the sizes, which a stream leaves unknown.
  std::string sized = ReadBytes(dir / "out.wav");
  ASSERT_GT(sized.size(), 44u);
  sized.replace(4, 4, "\xFF\xFF\xFF\xFF");
  sized.replace(40, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_TRUE(ReadBytes(dir / "piped.wav") == sized);
}

// An OUT that is a FIFO is written into, as it is, with or without -f.
TEST(Pipes, AFifoOutIsWrittenAndNeverReplaced) {
  TempDir dir;
  MakeInput(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2);
  ASSERT_EQ(RunCli(Args({"process", dir / "in.flac", dir / "ref.flac"}, kPeak)).status, 0);
  const std::string fifo = dir / "out.flac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "no -f");
    std::string received;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      char block[4096];
      for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) received.append(block, n);
      close(fd);
    });
    std::vector<std::string> args = Args({"process", dir / "in.flac", fifo}, kPeak);
    if (force) args.push_back("-f");
    const CliResult r = RunCli(args);
    // A program that never opened the FIFO leaves the reader waiting for a
    // writer: be that writer, with nothing to say.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat s;
    ASSERT_EQ(stat(fifo.c_str(), &s), 0);
    EXPECT_TRUE(S_ISFIFO(s.st_mode));
    EXPECT_EQ(received, ReadBytes(dir / "ref.flac"));
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.flac", "out.flac", "ref.flac"}));
}

// A reader that stops early is a failed write, not a silent death.
TEST(Pipes, AReaderThatGoesAwayIsAFailure) {
  TempDir dir;
  MakeInput(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 200000);
  const CliResult r = RunShell(
      dir, "set -o pipefail; \"$TRIEQ\" process in.wav - --peak 1k:5:3 | head -c 100 > /dev/null");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("standard output: writing failed: Broken pipe; incomplete: it received "
                       "part of the stream"),
            std::string::npos)
      << r.err;
}

// An MP3 on a pipe is decoded as the same file read by name would be, its
// length tag held to: a stream cut short of what its tag says is refused.
TEST(Pipes, AnMp3OnStandardInputIsReadAsTheFileIs) {
  TempDir dir;
  MakeInput(dir / "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 3 * kFrames);
  const std::string bytes = ReadBytes(dir / "in.mp3");
  std::ofstream(dir / "cut.mp3", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  struct Case {
    const char* file;
    int status;
    const char* says;
  } const cases[] = {
      {"in.mp3", 0, ""},
      {"cut.mp3", 2, "the file is shorter than its header says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = c.file;
    const CliResult named = RunShell(
        dir, "rm -f *.wav; \"$TRIEQ\" process -q --type float --peak 1k:5:3 " + file + " named.wav");
    const CliResult piped = RunShell(
        dir, "cat " + file + " | \"$TRIEQ\" process -q --type float --peak 1k:5:3 - piped.wav");
    EXPECT_EQ(named.status, c.status) << named.err;
    EXPECT_EQ(piped.status, c.status) << piped.err;
    EXPECT_NE(piped.err.find(c.says), std::string::npos) << piped.err;
    // One line: the decoder's own remarks are not passed on.
    EXPECT_LE(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << piped.err;
    if (c.status == 0) {
      EXPECT_TRUE(SameBits(ReadAudio(dir / "piped.wav").samples,
                           ReadAudio(dir / "named.wav").samples));
    } else {
      EXPECT_FALSE(Exists(dir / "piped.wav"));
    }
  }
}

// ------------------------------------------------------------ formats

TEST(Formats, TheNameOfOutChoosesTheContainerAndWhereNeededTheEncoding) {
  struct Case {
    const char* name;
    int input;
    const char* out;
    std::vector<std::string> options;
    int expected;         // the format written; 0: refused with status 1
    const char* message;  // in the refusal
  } const cases[] = {
      {"mp3 to wav", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.wav", {},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16, ""},
      {"wav to opus", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.opus", {},
       SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
      {"vorbis to opus", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.opus", {},
       SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
      {"wav to mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.mp3", {},
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
      {"8-bit wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", {"--type", "pcm8"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ""},
      {"u8 wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", {"--type", "u8"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ""},
      {"8-bit aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.aiff", {"--type", "pcm8"},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, ""},
      {"u-law wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", {"--type", "ulaw"},
       SF_FORMAT_WAV | SF_FORMAT_ULAW, ""},
      {"alac caf", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.caf", {"--type", "alac16"},
       SF_FORMAT_CAF | SF_FORMAT_ALAC_16, ""},
      {"--format over the name", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.audio", {"--format", "flac"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ""},
      {"unknown extension", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.xyz", {}, 0,
       "o.xyz: unknown extension .xyz; accepted: wav, wave, flac, "},
      {"unknown --format", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", {"--format", "xyz"}, 0,
       "--format xyz: unknown format; accepted: wav, wave, flac, "},
      {"type the container lacks", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.flac", {"--type", "ulaw"},
       0, "FLAC files cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / "in.any";
    MakeInput(in, c.input, 2);
    const std::string out = dir / c.out;
    const CliResult r = RunCli(Args(Args({"process", in, out}, kPeak), c.options));
    if (c.expected == 0) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(Exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio got = ReadAudio(out);
    EXPECT_EQ(got.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected);
    EXPECT_GT(got.Frames(), kFrames / 2);
  }
}

// --quality: 0 the smallest file, 1 the best; only for lossy encoders.
TEST(Formats, QualityIsTheLossyEncodersOwnAndRefusedElsewhere) {
  TempDir dir;
  MakeInput(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 96000);
  for (const char* ext : {"ogg", "opus", "mp3"}) {
    SCOPED_TRACE(ext);
    std::map<std::string, size_t> sizes;
    for (const char* q : {"0", "1"}) {
      const std::string out = dir / (std::string("q") + q + "." + ext);
      const CliResult r = RunCli({"process", dir / "in.wav", out, "--quality", q});
      ASSERT_EQ(r.status, 0) << r.err;
      sizes[q] = ReadBytes(out).size();
    }
    EXPECT_LT(sizes["0"], sizes["1"]);
  }
  struct Refused {
    const char* out;
    const char* quality;
    const char* message;
  } const refused[] = {
      {"o.flac", "0.5", "--quality: "},
      {"o.wav", "0.5", "--quality: "},
      {"o.ogg", "1.5", "--quality"},
      {"o.ogg", "-0.1", "--quality"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(std::string(c.out) + " " + c.quality);
    const CliResult r = RunCli({"process", dir / "in.wav", dir / c.out, "--quality", c.quality});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / c.out));
  }
}

// ------------------------------------------------------------ tags

TEST(Tags, TheTextFieldsAreCarriedToEveryFormatThatHoldsThem) {
  const std::vector<std::pair<int, std::string>> tags = {
      {SF_STR_TITLE, "A title"},         {SF_STR_ARTIST, "An artist"},
      {SF_STR_ALBUM, "An album"},        {SF_STR_DATE, "2024"},
      {SF_STR_COMMENT, "Some comment"},  {SF_STR_GENRE, "Folk"},
      {SF_STR_TRACKNUMBER, "7"},         {SF_STR_COPYRIGHT, "Nobody's"},
      {SF_STR_LICENSE, "CC0"},
  };
  TempDir dir;
  const std::string in = dir / "in.flac";
  {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = kRate;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    for (const auto& [field, text] : tags) ASSERT_EQ(sf_set_string(f, field, text.c_str()), 0);
    const std::vector<float> signal = TestSignal(2, kFrames, 0.5, 3);
    sf_writef_float(f, signal.data(), kFrames);
    sf_close(f);
  }
  // Which fields each container keeps is libsndfile's: WAV has no licence,
  // ID3 no copyright or licence.
  struct Case {
    const char* out;
    std::vector<int> kept;
  } const cases[] = {
      {"o.flac", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                  SF_STR_GENRE, SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE}},
      {"o.ogg", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                 SF_STR_GENRE, SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE}},
      {"o.wav", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                 SF_STR_GENRE, SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT}},
      {"o.mp3", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                 SF_STR_GENRE, SF_STR_TRACKNUMBER}},
      {"o.au", {}},  // AU holds none, and the file is written all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = dir / c.out;
    const CliResult r = RunCli(Args({"process", in, out}, kPeak));
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    for (const auto& [field, text] : tags) {
      const char* got = sf_get_string(f, field);
      const bool kept = std::find(c.kept.begin(), c.kept.end(), field) != c.kept.end();
      if (kept) {
        EXPECT_EQ(got == nullptr ? std::string("(none)") : std::string(got), text) << field;
      }
    }
    sf_close(f);
  }
}

// ------------------------------------------------------------ many files

// Each output is what a run of its own gives, byte for byte; a failure stops
// no other file; the status is the worst.
TEST(ManyFiles, EachAsOnItsOwnAndTheWorstStatus) {
  TempDir dir;
  MakeInput(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  MakeInput(dir / "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1);
  MakeInput(dir / "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  MakeInput(dir / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  const std::string cut = ReadBytes(dir / "cut.wav");
  std::ofstream(dir / "cut.wav", std::ios::binary | std::ios::trunc) << cut.substr(0, cut.size() / 2);
  std::ofstream(dir / "text.wav") << "not audio\n";
  mkdir((dir / "one").c_str(), 0755);

  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> written;  // in the output folder, sorted
    std::vector<std::string> messages;
  } const cases[] = {
      {"all well, -j 3", {"a.wav", "b.flac", "c.wav"}, {"-j", "3"}, 0,
       {"a.wav", "b.flac", "c.wav"}, {"3 files: 3 written, 0 failed"}},
      {"a run failure is the worst", {"a.wav", "cut.wav", "b.flac", "text.wav", "c.wav"},
       {"-j", "2"}, 2, {"a.wav", "b.flac", "c.wav"},
       {"cut.wav: the audio data ended", "text.wav: cannot read it as audio",
        "5 files: 3 written, 2 failed"}},
      {"a usage failure only", {"text.wav", "a.wav"}, {"-j", "1"}, 1, {"a.wav"},
       {"2 files: 1 written, 1 failed"}},
      {"--format for all, default -j", {"a.wav", "c.wav"}, {"--format", "flac"}, 0,
       {"a.flac", "c.flac"}, {"2 files: 2 written, 0 failed"}},
      {"one name twice", {"a.wav", "one/a.wav"}, {}, 1, {"a.wav"},
       {"also the output of "}},
  };
  MakeInput(dir / "one/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    std::vector<std::string> args = {"process"};
    for (const std::string& in : c.inputs) args.push_back(dir / in);
    args = Args(Args(Args(args, {"-o", out.Path()}), kPeak), c.options);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(out.List(), c.written) << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    // Every output as a run of its own makes it.
    for (const std::string& name : c.written) {
      SCOPED_TRACE(name);
      TempDir single;
      std::string source = name.substr(0, name.find('.')) + (name[0] == 'b' ? ".flac" : ".wav");
      const bool format = !c.options.empty() && c.options[0] == "--format";
      const CliResult alone = RunCli(Args(Args({"process", dir / source, single / name}, kPeak),
                                          format ? c.options : std::vector<std::string>{}));
      ASSERT_EQ(alone.status, 0) << alone.err;
      EXPECT_NE(r.err.find(out / name + ": "), std::string::npos) << r.err;
      EXPECT_EQ(ReadBytes(out / name), ReadBytes(single / name));
    }
  }
}

// All the outputs are planned against all the inputs first: one that would
// write over an input, that file's own or another's, under its name or
// through a link, is refused with or without -f, and the rest are written.
TEST(ManyFiles, AnOutputThatIsAnInputIsRefusedBeforeAnyRuns) {
  TempDir dir;
  for (const char* sub : {"e", "in2", "other"}) mkdir((dir / sub).c_str(), 0755);
  MakeInput(dir / "e/y.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  MakeInput(dir / "e/z.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  MakeInput(dir / "e/w.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  MakeInput(dir / "in2/y.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1);
  MakeInput(dir / "other/x.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  ASSERT_EQ(link((dir / "other/x.wav").c_str(), (dir / "in2/z.wav").c_str()), 0);
  const std::string y = ReadBytes(dir / "in2/y.wav");
  const std::string x = ReadBytes(dir / "other/x.wav");
  for (const char* force : {"-f", "-q"}) {
    SCOPED_TRACE(force);
    const CliResult r = RunCli(Args({"process", dir / "e/y.wav", dir / "in2/y.wav",
                                     dir / "e/z.wav", dir / "other/x.wav", dir / "e/w.wav",
                                     "-o", dir / "in2", force, "-j", "2"},
                                    kPeak));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadBytes(dir / "in2/y.wav"), y);
    EXPECT_EQ(ReadBytes(dir / "other/x.wav"), x);
    for (const std::string& m :
         {dir / "in2/y.wav: also an input; trieq never writes its input: " + dir / "e/y.wav" +
              " not processed",
          "IN and OUT are the same file (" + dir / "in2/y.wav" +
              "); trieq never writes its input: " + dir / "in2/y.wav" + " not processed",
          dir / "in2/z.wav: also an input (as " + dir / "other/x.wav" + "); trieq never " +
              "writes its input: " + dir / "e/z.wav" + " not processed",
          std::string("5 files: 2 written, 3 failed")}) {
      EXPECT_NE(r.err.find("trieq: " + m + "\n"), std::string::npos) << m << "\n" << r.err;
    }
    for (const char* written : {"in2/w.wav", "in2/x.wav"}) {
      EXPECT_TRUE(Exists(dir / written));
      std::remove((dir / written).c_str());
    }
  }
}

// Two files in progress at once, both waiting for data, stopped by one
// signal: no temporary file of either is left.
TEST(ManyFiles, ASignalLeavesNoTemporaryFileOfAny) {
  TempDir dir;
  TempDir out;
  const Audio part = MakeInput(dir / "part.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 5000);
  std::string bytes = ReadBytes(dir / "part.wav");
  // The header promises 100000 frames; 5000 come, and the writer waits.
  const size_t data = bytes.find("data");
  for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<char>(200000u >> (8 * i));
  const std::vector<std::string> fifos = {dir / "x.wav", dir / "y.wav"};
  for (const std::string& f : fifos) ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
  const pid_t pid = StartCli(Args({"process", fifos[0], fifos[1], "-o", out.Path(), "-j", "2"},
                                  kPeak),
                             dir / "stdout", dir / "stderr");
  std::vector<int> writers;
  for (const std::string& f : fifos) {
    // Opened once trieq reads the FIFO, for up to ten seconds: a program that
    // never opens it must not hang the test.
    int fd = -1;
    for (int i = 0; i < 10000 && fd < 0; ++i) {
      fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(fd, 0) << f << " never opened";
    fcntl(fd, F_SETFL, 0);
    writers.push_back(fd);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool both = false;
  for (int i = 0; i < 5000 && !both; ++i) {
    both = out.List().size() == 2;
    if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(both);
  kill(pid, SIGINT);
  const CliResult r = WaitCli(pid, dir / "stdout", dir / "stderr", 10);
  for (int w : writers) close(w);
  EXPECT_EQ(r.status, 2) << r.signal << " " << r.err;
  EXPECT_NE(r.err.find("interrupted (SIGINT)"), std::string::npos) << r.err;
  EXPECT_EQ(out.List(), std::vector<std::string>{});
  (void)part;
}

}  // namespace
}  // namespace cli_test
