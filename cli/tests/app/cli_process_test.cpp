// `trieq process` end to end: files in, files out, through the shared library.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;
// Three blocks of the library: 4096, 4096 and a short one.
constexpr int64_t kFrames = 10000;

// The bands every round trip uses, as options and as the record gets them.
const std::vector<std::string> kBandArgs = {"--low-shelf", "200:4", "--high-shelf", "6k:-3",
                                            "--peak", "1k:5:3"};
Bands ThreeBands() {
  Bands b;
  b.lowShelfFreq = 200.0f;
  b.lowShelfGain = 4;
  b.highShelfFreq = 6000.0f;
  b.highShelfGain = -3;
  b.peakFreq = 1000.0f;
  b.peakGain = 5;
  b.peakQ = 3;
  return b;
}

// What a PCM file of `bits` holds for float samples: rounded to nearest,
// saturated at full scale.
std::vector<int32_t> Quantise(const std::vector<float>& samples, int bits, int64_t* clipped) {
  const double scale = std::ldexp(1.0, bits - 1);
  std::vector<int32_t> q;
  *clipped = 0;
  for (float v : samples) {
    double x = std::nearbyint(static_cast<double>(v) * scale);
    if (x > scale - 1.0) {
      x = scale - 1.0;
      ++*clipped;
    } else if (x < -scale) {
      x = -scale;
      ++*clipped;
    }
    q.push_back(static_cast<int32_t>(x));
  }
  return q;
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& test) {
  double signal = 0.0;
  double noise = 0.0;
  for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double d = static_cast<double>(reference[i]) - test[i];
    noise += d * d;
  }
  return 10.0 * std::log10(signal / noise);
}

// ------------------------------------------------------------ round trips

struct FormatCase {
  const char* name;
  int format;
  const char* extension;
  int bits;  // PCM bits; 0 float; -1 lossy
};

const FormatCase kFormats[] = {
    {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 16},
    {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "wav", 24},
    {"wavfloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", 0},
    {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 16},
    {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac", 24},
    {"aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", 16},
    {"aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff", 24},
    {"oggvorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", -1},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<std::tuple<FormatCase, int>> {};

TEST_P(RoundTrip, KeepsFormatAndMatchesTheLibrary) {
  const FormatCase& fc = std::get<0>(GetParam());
  const int channels = std::get<1>(GetParam());
  TempDir dir;
  const std::string in = dir / (std::string("in.") + fc.extension);
  const std::string plain = dir / (std::string("plain.") + fc.extension);
  const std::string eq = dir / (std::string("eq.") + fc.extension);
  const Audio stored = WriteAudio(in, fc.format, channels, kRate, TestSignal(channels, kFrames, 0.5, 7));
  ASSERT_EQ(stored.Frames(), kFrames);
  const std::string inBytes = ReadBytes(in);

  // No band on: the samples come back as they were.
  CliResult r = RunCli({"process", in, plain});
  ASSERT_EQ(r.status, 0) << r.err;
  // With the three bands: what the library makes of the samples as read.
  // Integer outputs of 16 bits or fewer are compared undithered.
  std::vector<std::string> eqArgs = Args({"process", in, eq}, kBandArgs);
  if (fc.bits > 0 && fc.bits <= 16) eqArgs.push_back("--no-dither");
  r = RunCli(eqArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 clipped samples"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(in), inBytes) << "the input was written to";

  const Audio out = ReadAudio(eq);
  EXPECT_EQ(out.format, stored.format);
  EXPECT_EQ(out.channels, channels);
  EXPECT_EQ(out.sampleRate, kRate);
  const std::vector<float> expected = LibraryOutput(stored.samples, channels, kRate, ThreeBands());
  // The peak reported in the summary (on standard error) is that of the
  // equalised samples before any conversion.
  double peak = 0.0;
  for (float v : expected) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  char peakText[32];
  std::snprintf(peakText, sizeof peakText, "peak %+.2f dBFS", 20.0 * std::log10(peak));
  EXPECT_NE(r.err.find(peakText), std::string::npos) << r.err << "expected " << peakText;

  if (fc.bits > 0) {
    EXPECT_EQ(ReadPcm(plain, fc.bits), ReadPcm(in, fc.bits));
    int64_t clipped = 0;
    EXPECT_EQ(ReadPcm(eq, fc.bits), Quantise(expected, fc.bits, &clipped));
    EXPECT_EQ(clipped, 0);
  } else if (fc.bits == 0) {
    EXPECT_TRUE(SameBits(ReadAudio(plain).samples, stored.samples));
    EXPECT_TRUE(SameBits(out.samples, expected));
  } else {
    // Lossy: the same length and the library's result within the codec's error.
    ASSERT_EQ(out.Frames(), kFrames);
    EXPECT_GT(SnrDb(expected, out.samples), 15.0);
    EXPECT_LT(SnrDb(stored.samples, out.samples), SnrDb(expected, out.samples))
        << "the output is closer to the input than to the equalised signal";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Values(1, 2)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) +
             (std::get<1>(test.param) == 1 ? "_mono" : "_stereo");
    });

TEST(Process, ConvertsBetweenFormatsAndTypes) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  const Audio stored =
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, TestSignal(2, kFrames, 0.5, 3));
  const std::vector<float> expected = LibraryOutput(stored.samples, 2, kRate, ThreeBands());

  // --type float keeps the library's floats exactly.
  CliResult r = RunCli(Args({"process", in, dir / "f.wav", "--type", "float"}, kBandArgs));
  ASSERT_EQ(r.status, 0) << r.err;
  const Audio f = ReadAudio(dir / "f.wav");
  EXPECT_EQ(f.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_TRUE(SameBits(f.samples, expected));

  // The extension picks the container; the input's 16 bits go along.
  r = RunCli(Args({"process", in, dir / "x.flac", "--no-dither"}, kBandArgs));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAudio(dir / "x.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  int64_t clipped = 0;
  EXPECT_EQ(ReadPcm(dir / "x.flac", 16), Quantise(expected, 16, &clipped));
}

TEST(Process, ClipsIntegerOutputAndCountsIt) {
  TempDir dir;
  const std::string in = dir / "loud.wav";
  const std::vector<float> expected = WriteLoudInput(in, kRate, kFrames).boosted;
  int64_t clipped = 0;
  const std::vector<int32_t> want = Quantise(expected, 16, &clipped);
  ASSERT_GT(clipped, 100);

  const CliResult r = RunCli({"process", in, dir / "out.wav", "--low-shelf", "1k:12", "--no-dither"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPcm(dir / "out.wav", 16), want);  // saturated, not wrapped
  EXPECT_NE(r.err.find(std::to_string(clipped) + " clipped samples"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: " + std::to_string(clipped) + " samples clipped"), std::string::npos)
      << r.err;
  // Standard error is no terminal here: no progress bar.
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// ------------------------------------------------------------ the sweep

TEST(Process, SweepMovesEveryBandBlockByBlock) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  constexpr int64_t kSweepFrames = 5 * 4096 + 100;  // six blocks
  const Audio stored =
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, TestSignal(2, kSweepFrames, 0.5, 5));
  Bands bands;
  bands.lowShelfFreq = 123.0f;  // not used while sweeping
  bands.lowShelfGain = 6;
  bands.peakFreq = 456.0f;
  bands.peakGain = -6;
  bands.peakQ = 4;
  // Block k of K at FROM * (TO / FROM)^(k / (K - 1)), or linearly.
  struct Case {
    const char* text;
    SweepRule rule;
  };
  const Case cases[] = {
      {"200:5k", [](int32_t p) { return 200.0 * std::pow(5000.0 / 200.0, (p / 4096) / 5.0); }},
      {"200:5k:log", [](int32_t p) { return 200.0 * std::pow(5000.0 / 200.0, (p / 4096) / 5.0); }},
      {"5k:200:lin", [](int32_t p) { return 5000.0 + (200.0 - 5000.0) * ((p / 4096) / 5.0); }},
  };
  const std::vector<float> unswept = LibraryOutput(stored.samples, 2, kRate, bands);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = dir / "swept.wav";
    const CliResult r = RunCli({"process", in, out, "-f", "--low-shelf", "123:6", "--peak",
                                "456:-6:4", "--sweep", c.text});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> got = ReadAudio(out).samples;
    EXPECT_TRUE(SameBits(got, LibraryOutput(stored.samples, 2, kRate, bands, c.rule)));
    EXPECT_FALSE(SameBits(got, unswept));
  }
}

// ------------------------------------------------------------ refusals

struct Refusal {
  const char* name;
  std::vector<std::string> options;  // after "process IN OUT"
  const char* message;              // part of what standard error says
};

// Every one exits with 1 before anything is written.
const Refusal kRefusals[] = {
    {"gain_above", {"--low-shelf", "100:25"}, "gain 25 dB is out of range; accepted: a whole number of dB from -24 to 24"},
    {"gain_below", {"--high-shelf", "5k:-25"}, "gain -25 dB is out of range; accepted: a whole number of dB from -24 to 24"},
    {"gain_fraction", {"--peak", "1k:2.5:2"}, "gain 2.5 dB is not a whole number; accepted: a whole number of dB from -24 to 24"},
    {"gain_text", {"--low-shelf", "100:loud"}, "gain 'loud' is not a number"},
    {"q_zero", {"--peak", "1k:6:0"}, "Q 0 is out of range; accepted: a whole number from 1 to 18"},
    {"q_above", {"--peak", "1k:6:19"}, "Q 19 is out of range; accepted: a whole number from 1 to 18"},
    {"q_fraction", {"--peak", "1k:6:1.5"}, "Q 1.5 is not a whole number"},
    {"peak_without_q", {"--peak", "1k:6"}, "--peak 1k:6: expected FREQ:GAIN:Q"},
    {"freq_zero", {"--low-shelf", "0:6"}, "--low-shelf 0:6: frequency 0 is out of range; accepted: a positive number of Hz"},
    {"freq_negative", {"--peak", "-100:6:2"}, "frequency -100 is out of range"},
    {"freq_text", {"--high-shelf", "high:6"}, "frequency 'high' is not a number"},
    {"freq_above_half_rate", {"--peak", "30k:6:2"}, "frequency 30000 Hz is out of range; accepted: above 0 Hz up to half the sample rate (22050 Hz)"},
    // The designs' own limits at 44100 Hz: a 12 dB high shelf up to 20233 Hz,
    // a 24 dB low shelf up to 13596 Hz.
    {"high_shelf_no_solution", {"--high-shelf", "21k:12"}, "the high shelf design has no solution for +12 dB at 21000 Hz with a sample rate of 44100 Hz; accepted for this gain: above 0 Hz up to 2023"},
    {"low_shelf_no_solution", {"--low-shelf", "20k:-24"}, "the low shelf design has no solution for -24 dB at 20000 Hz with a sample rate of 44100 Hz; accepted for this gain: above 0 Hz up to 1359"},
    {"sweep_beyond_design", {"--high-shelf", "1k:12", "--sweep", "1k:21k"}, "--sweep 1k:21k with --high-shelf 1k:12: the high shelf design has no solution"},
    {"sweep_zero", {"--peak", "1k:6:2", "--sweep", "0:1k"}, "--sweep 0:1k: frequency 0 is out of range"},
    {"sweep_above_half_rate", {"--peak", "1k:6:2", "--sweep", "100:23k"}, "--sweep 100:23k: frequency 23000 Hz is out of range"},
    {"sweep_shape", {"--peak", "1k:6:2", "--sweep", "100:1k:cubic"}, "shape 'cubic' is unknown; accepted: log or lin"},
    {"sweep_form", {"--peak", "1k:6:2", "--sweep", "100"}, "--sweep 100: expected FROM:TO"},
    {"type_unknown", {"--type", "pcm12"}, "--type pcm12: unknown sample type; accepted: pcm8, u8, pcm16"},
    {"unknown_option", {"--treble", "3"}, "--treble"},
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, ExitsWithOneAndWritesNothing) {
  const Refusal& c = GetParam();
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, TestSignal(2, kFrames, 0.5, 1));
  const std::string before = ReadBytes(in);
  const CliResult r = RunCli(Args({"process", in, dir / "out.wav"}, c.options));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
  EXPECT_EQ(ReadBytes(in), before);
}

INSTANTIATE_TEST_SUITE_P(Parameters, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Process, RefusesInputsItCannotServe) {
  TempDir dir;
  {
    FILE* f = std::fopen((dir / "noise.wav").c_str(), "wb");
    std::fputs("RIFF this is not audio at all", f);
    std::fclose(f);
  }
  struct Case {
    std::string in;
    const char* message;
  };
  const Case cases[] = {
      {dir / "noise.wav", "cannot read it as audio"},
      {dir / "missing.wav", "cannot read it as audio"},
      {dir.Path(), "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const CliResult r = RunCli({"process", c.in, dir / "out.wav", "--peak", "1k:3:2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "out.wav"));
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"noise.wav"}));
}

// An output whose header could not count the stream is refused before any
// work. The input is a sparse AU file of 8 GiB, 3.1 hours of stereo floats
// at 48 kHz: nothing of it is read when the refusal is right.
TEST(Process, AnOutputItsFormatCannotHoldIsRefusedBeforeAnyWork) {
  TempDir dir;
  const std::string in = dir / "long.au";
  {
    // ".snd", data offset 24, length unknown (the file's), float, 48 kHz, stereo.
    const unsigned char header[24] = {'.', 's', 'n', 'd', 0, 0, 0, 24, 0xff, 0xff, 0xff, 0xff,
                                      0, 0, 0, 6, 0, 0, 0xbb, 0x80, 0, 0, 0, 2};
    const int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    ASSERT_EQ(ftruncate(fd, 24 + int64_t{1073751824} * 8), 0);
    close(fd);
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } const cases[] = {
      {{dir / "out.aiff"},
       "out.aiff: 8.00 GiB of audio data (1073751824 frames of AIFF 32-bit float, stereo); "
       "accepted in AIFF: at most 4 GiB; formats that hold it: wav (written as RF64), au, caf, "
       "w64, rf64\n"},
      {{dir / "out.aiff", "-t", "pcm16", "-f"},
       "4.00 GiB of audio data (1073751824 frames of AIFF 16-bit PCM, stereo); accepted in AIFF: "
       "at most 4 GiB; formats that hold it: wav (written as RF64), flac,"},
      {{dir / "out", "--format", "aif"}, "8.00 GiB of audio data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(Args(Args({"process", in}, c.args), {"--peak", "1k:3:2"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"long.au"});
  }
}

TEST(Process, NeverWritesItsInputAndReplacesOnlyWithForce) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, kFrames, 0.5, 4));
  const std::string before = ReadBytes(in);
  ASSERT_EQ(symlink(in.c_str(), (dir / "alias.wav").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), (dir / "hard.wav").c_str()), 0);
  const std::string sameDirInDisguise = dir.Path() + "/./in.wav";
  for (const std::string& out : {in, dir / "alias.wav", dir / "hard.wav", sameDirInDisguise}) {
    for (const char* force : {"-q", "-f"}) {
      SCOPED_TRACE(out + " " + force);
      const CliResult r = RunCli({"process", in, out, force, "--peak", "1k:3:2"});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("IN and OUT are the same file"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(ReadBytes(in), before);

  // An existing OUT stays unless -f says otherwise.
  const std::string out = dir / "out.wav";
  {
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fputs("keep me", f);
    std::fclose(f);
  }
  CliResult r = RunCli({"process", in, out, "--peak", "1k:3:2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists; use -f/--force to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(out), "keep me");
  r = RunCli({"process", in, out, "--force", "--peak", "1k:3:2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAudio(out).Frames(), kFrames);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"alias.wav", "hard.wav", "in.wav", "out.wav"}));
}

// ------------------------------------------------------------ failures while running

// A WAV header for `frames` 16-bit mono frames, data to follow.
std::string WavHeader(uint32_t frames) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const uint32_t data = frames * 2;
  return "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kRate) +
         u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(data);
}

// Starts trieq on a pipe for IN, feeds it a header and `dataFrames` frames.
struct PipedRun {
  TempDir dir;
  pid_t pid = -1;
  int writer = -1;
  std::string out = dir / "out.wav";

  PipedRun(uint32_t declaredFrames, uint32_t dataFrames) {
    const std::string fifo = dir / "in.wav";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid = StartCli({"process", fifo, out, "--peak", "1k:3:2"}, dir / "stdout", dir / "stderr");
    writer = open(fifo.c_str(), O_WRONLY);  // waits for trieq to open it
    const std::string bytes = WavHeader(declaredFrames) + std::string(dataFrames * 2, '\x10');
    EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Names in the directory other than the pipe and the captured output.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const std::string& n : dir.List()) {
      if (n != "in.wav" && n != "stdout" && n != "stderr") names.push_back(n);
    }
    return names;
  }
  bool WaitForTemporary() const {
    for (int i = 0; i < 5000; ++i) {
      for (const std::string& n : Left()) {
        if (n.find(".trieq-") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// The names in `path`, "." and ".." left out.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

const char* SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

TEST(Process, SignalEndsARunWaitingOnAStalledPipe) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // trieq waits in the middle of the stream for data that never comes.
    PipedRun run(100000, 5000);
    ASSERT_TRUE(run.WaitForTemporary());
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, sig);
    const CliResult r = WaitCli(run.pid, run.dir / "stdout", run.dir / "stderr", 10);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    close(run.writer);
    EXPECT_EQ(r.status, 2) << r.signal << " " << r.err;
    EXPECT_LT(took, 5.0);
    EXPECT_NE(r.err.find(std::string("trieq: interrupted (") + SignalName(sig) +
                         "); no file in progress was written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(run.Left(), std::vector<std::string>{});
  }
}

TEST(Process, SignalAsTheTemporaryFileIsMadeLeavesNoOutput) {
  // The earliest a run can be stopped: its temporary file exists, and trieq
  // has taken no step since.
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, TestSignal(2, kFrames, 0.5, 8));
  const std::string out = dir / "out.wav";
  const CliResult r = RunCliInterruptedAtTemporary(Args({"process", in, out}, kBandArgs));
  EXPECT_EQ(r.status, 2) << r.signal << " " << r.err;
  EXPECT_NE(r.err.find("interrupted (SIGINT)"), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

TEST(Process, SignalWhileManyTemporaryFilesAreBeingMadeLeavesNone) {
  // Seven files of a batch are having their temporary files made, slowly
  // (each exists 20 ms before the call that makes it returns); the eighth
  // waits on a pipe that no one opens, and that thread is the one free to
  // take the signal.
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0700), 0);
    std::vector<std::string> args = {"process"};
    for (int i = 0; i < 7; ++i) {
      const std::string in = dir / ("in" + std::to_string(i) + ".wav");
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 2000, 0.5, i));
      args.push_back(in);
    }
    const std::string fifo = dir / "stalled.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    args.insert(args.begin() + 1, fifo);
    const std::vector<std::string> line =
        Args(args, {"-o", dir / "out", "-j", "8", "--peak", "1k:3:2"});
    const pid_t pid = StartCli(line, dir / "stdout", dir / "stderr", "slow");
    // Looked for often: the signal must come while the calls are still
    // making them.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      const std::vector<std::string> names = NamesIn(dir / "out");
      seen = std::count_if(names.begin(), names.end(), [](const std::string& n) {
               return n.rfind(".trieq-", 0) == 0;
             }) == 7;
      if (!seen) usleep(100);
    }
    ASSERT_TRUE(seen);
    kill(pid, sig);
    const CliResult r = WaitCli(pid, dir / "stdout", dir / "stderr", 10);
    EXPECT_EQ(r.status, 2) << r.signal << " " << r.err;
    // An output finished before the signal would be whole; a temporary one
    // must not be there.
    std::vector<std::string> left;
    for (const std::string& n : NamesIn(dir / "out")) {
      if (n.rfind(".trieq-", 0) == 0) left.push_back(n);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(Process, InputEndingEarlyLeavesNoOutput) {
  PipedRun run(100000, 5000);
  close(run.writer);  // the data ends after 5000 of the 100000 frames
  const CliResult r = WaitCli(run.pid, run.dir / "stdout", run.dir / "stderr");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the audio data ended after 5000 of 100000 frames"), std::string::npos)
      << r.err;
  EXPECT_EQ(run.Left(), std::vector<std::string>{});
}

// ------------------------------------------------------------ the program's face

TEST(Program, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in standard output for status 0, standard error otherwise
  };
  const Case cases[] = {
      {{"--version"}, 0, "trieq " TRIEQ_CLI_VERSION "\n"},
      {{"--help"}, 0, "process"},
      {{"--help"}, 0, "response"},
      {{"process", "--help"}, 0, "--low-shelf FREQ:GAIN"},
      {{"process", "--help"}, 0, "--sweep FROM:TO[:log|lin]"},
      {{"response", "--help"}, 0, "--svg"},
      {{"demo", "--help"}, 0, "DIR"},
      {{}, 1, "trieq: no command given; commands: process, response, demo (trieq --help)"},
      {{"equalise"}, 1, "unknown command 'equalise'; accepted: process, response, demo"},
      {{"process", "only-in.wav"}, 1, "OUT is required"},
      {{"response"}, 1, "no band given"},
      {{"response", "--peak", "1k:6:2", "--rate", "10"}, 1, "--rate 10: out of range"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.text), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace cli_test
