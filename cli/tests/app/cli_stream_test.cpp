// Outputs that are streams (pipes, FIFOs, devices) written as the audio
// comes, and raw samples in and out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 20000;  // four whole blocks and a short one
const std::vector<std::string> kPeak = {"--peak", "1k:5:3", "-q"};

using Clock = std::chrono::steady_clock;

struct Fed {
  int status = -1;
  std::string out;
  std::string err;
  double firstByte = -1.0;  // seconds from the start to the first byte out; -1: none
  double restFed = -1.0;    // seconds from the start to the second part of the input
};

// Runs trieq with `args`, standard input a pipe fed `head`, then after
// `pause` seconds `tail` (then closed), standard output a pipe read as it
// comes; standard error goes to `errFile`.
Fed RunFed(const std::vector<std::string>& args, const std::string& head, const std::string& tail,
           double pause, const std::string& errFile) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return Fed();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    FILE* err = std::fopen(errFile.c_str(), "w");
    if (err != nullptr) dup2(fileno(err), 2);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    static std::string program = TRIEQ_CLI_PATH;
    argv.push_back(&program[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  Fed fed;
  const Clock::time_point start = Clock::now();
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::thread writer([&] {
    const auto put = [&](const std::string& bytes) {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(in[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    };
    put(head);
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    fed.restFed = since();
    put(tail);
    close(in[1]);
  });
  char block[4096];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
    if (fed.out.empty()) fed.firstByte = since();
    fed.out.append(block, static_cast<size_t>(n));
  }
  close(out[0]);
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  fed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fed.err = ReadBytes(errFile);
  return fed;
}

std::string WithUnknownLength(std::string bytes, size_t dataSize) {
  bytes.replace(4, 4, "\xFF\xFF\xFF\xFF");
  bytes.replace(dataSize, 4, "\xFF\xFF\xFF\xFF");
  return bytes;
}

// The first bytes leave while the input is still coming, for the formats
// whose header can say "length unknown"; the others (FLAC here) come whole
// at the end. Either way the reader gets what a file would hold, the
// stream's sizes excepted.
TEST(Streams, WrittenAsTheyComeWhereTheFormatAllows) {
  TempDir dir;
  struct Case {
    const char* format;
    bool streams;   // the first bytes leave before the input has ended
    size_t sizeAt;  // where the header's data size is (the whole file's at 4 for WAV); 0: none
    std::vector<std::string> options;
  } const cases[] = {
      {"wav", true, 40, {}},
      {"au", true, 8, {}},
      {"raw", true, 0, {}},
      {"flac", false, 0, {}},
      {"wav", true, 40, {"--rate", "48k"}},
      // Normalised: the second pass, after the end, goes to the stream.
      {"wav", false, 40, {"--norm", "-3", "--json", dir / "summary.json", "-f"}},
  };
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate,
             TestSignal(2, kFrames, 0.5, 3));
  const std::string input = ReadBytes(dir / "in.wav");
  // The header and two blocks, then, a second later, the rest.
  const size_t split = 44 + 2 * 4096 * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.options.empty() ? "" : " " + c.options[0]));
    const std::string format = c.format;
    const std::string file = dir / ("file." + format);
    const std::vector<std::string> options = Args(kPeak, c.options);
    ASSERT_EQ(RunCli(Args({"process", dir / "in.wav", file, "-f"}, options)).status, 0);
    const std::string json = ReadBytes(dir / "summary.json");
    const Fed fed = RunFed(Args({"process", "-", "-", "--format", format}, options),
                           input.substr(0, split), input.substr(split), 1.0, dir / "err");
    ASSERT_EQ(fed.status, 0) << fed.err;
    ASSERT_GE(fed.firstByte, 0.0);
    if (c.streams) {
      EXPECT_LT(fed.firstByte, fed.restFed);
    } else {
      EXPECT_GT(fed.firstByte, fed.restFed);
    }
    std::string expected = ReadBytes(file);
    if (format == "wav") expected = WithUnknownLength(expected, c.sizeAt);
    if (format == "au") expected.replace(8, 4, "\xFF\xFF\xFF\xFF");
    EXPECT_TRUE(fed.out == expected) << fed.out.size() << " bytes, " << expected.size()
                                     << " expected";
    // The streamed run's JSON gives the file's gain and peak.
    if (!json.empty()) {
      const auto field = [](const std::string& j, const std::string& key) {
        const size_t at = j.find("\"" + key + "\":");
        return at == std::string::npos ? std::string("missing")
                                       : j.substr(at, j.find_first_of(",}", at) - at);
      };
      const std::string streamed = ReadBytes(dir / "summary.json");
      EXPECT_EQ(field(streamed, "level_gain_db"), field(json, "level_gain_db"));
      EXPECT_EQ(field(streamed, "peak"), field(json, "peak"));
      EXPECT_EQ(field(streamed, "level_gain_db").find("null"), std::string::npos) << streamed;
    }
  }
}

// Text fields are part of the header libsndfile writes with the first audio:
// the stream carries them, and every sample after them.
TEST(Streams, TheHeaderGoesOutWholeWithItsTextFields) {
  TempDir dir;
  {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_set_string(f, SF_STR_TITLE, "A title");
    const std::vector<float> signal = TestSignal(1, kFrames, 0.5, 6);
    sf_writef_float(f, signal.data(), kFrames);
    sf_close(f);
  }
  ASSERT_EQ(RunCli(Args({"process", dir / "in.wav", dir / "file.wav"}, kPeak)).status, 0);
  const Fed fed = RunFed(Args({"process", dir / "in.wav", "-"}, kPeak), "", "", 0.0, dir / "err");
  ASSERT_EQ(fed.status, 0) << fed.err;
  const std::string file = ReadBytes(dir / "file.wav");
  const size_t data = file.find("data");
  ASSERT_NE(data, std::string::npos);
  EXPECT_NE(file.find("A title"), std::string::npos);
  EXPECT_TRUE(fed.out == WithUnknownLength(file, data + 4)) << fed.out.size() << " bytes";
}

// A stream that fails once its reader has part of it says so; one that
// fails before (or a format put together whole) has sent nothing.
TEST(Streams, AFailureAfterTheFirstBlockLeavesTheOutputIncomplete) {
  struct Case {
    const char* format;
    const char* says;
    bool anySent;
  } const cases[] = {
      {"wav", "standard output is incomplete: it received part of the stream", true},
      {"raw", "standard output is incomplete: it received part of the stream", true},
      {"flac", "standard output not written", false},
  };
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate,
             TestSignal(2, kFrames, 0.5, 3));
  // The header promises all frames; three blocks come.
  const std::string cut = ReadBytes(dir / "in.wav").substr(0, 44 + 3 * 4096 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Fed fed = RunFed(Args({"process", "-", "-", "--format", c.format}, kPeak), cut, "", 0.0,
                           dir / "err");
    EXPECT_EQ(fed.status, 2);
    EXPECT_NE(fed.err.find("the audio data ended after 12288 of 20000 frames"), std::string::npos)
        << fed.err;
    EXPECT_NE(fed.err.find(c.says), std::string::npos) << fed.err;
    EXPECT_EQ(!fed.out.empty(), c.anySent) << fed.out.size();
  }
}

// /dev/null takes a stream without a temporary file: with none to
// be made, WAV still goes; FLAC, put together in one, cannot.
TEST(Streams, ADeviceNeedsNoTemporaryFile) {
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate,
             TestSignal(2, kFrames, 0.5, 3));
  struct Case {
    const char* out;
    int status;
  } const cases[] = {
      {"/dev/null", 0},
      {"/dev/null --format au", 0},
      {"/dev/null --format flac", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string script = "TMPDIR=" + dir / "missing" + " " + TRIEQ_CLI_PATH +
                               " process -q --peak 1k:5:3 " + dir / "in.wav" + " " + c.out +
                               " 2>" + dir / "err";
    const int status = std::system(script.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadBytes(dir / "err");
  }
}

// Raw samples: out by extension or --format, in with all three of rate,
// channels and type; each the same samples as the WAV it stands for.
TEST(Raw, SamplesInAndOutAsTheWavHoldsThem) {
  struct Case {
    const char* type;
    int subtype;
    int channels;
  } const cases[] = {
      {"pcm16", SF_FORMAT_PCM_16, 2},
      {"pcm24", SF_FORMAT_PCM_24, 1},
      {"float", SF_FORMAT_FLOAT, 3},
      {"ulaw", SF_FORMAT_ULAW, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    WriteAudio(dir / "in.wav", SF_FORMAT_WAV | c.subtype, c.channels, kRate,
               TestSignal(c.channels, kFrames, 0.5, 4));
    const std::string type = c.type;
    ASSERT_EQ(RunCli(Args({"process", dir / "in.wav", dir / "ref.wav"}, kPeak)).status, 0);
    const std::string ref = ReadBytes(dir / "ref.wav");
    const size_t data = ref.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string samples = ref.substr(data + 8);
    for (const std::vector<std::string>& out :
         {std::vector<std::string>{dir / "out.raw"}, {dir / "out.pcm"},
          {dir / "out.bin", "--format", "raw"}}) {
      SCOPED_TRACE(out[0]);
      const CliResult r = RunCli(Args(Args({"process", dir / "in.wav"}, out), kPeak));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(ReadBytes(out[0]) == samples);
    }
    // Raw in: the WAV's own samples, read without its header, give what the
    // WAV gives.
    std::ofstream(dir / "in.raw", std::ios::binary) << ReadBytes(dir / "in.wav").substr(data + 8);
    const std::vector<std::string> rawIn = {"--in-format", "raw", "--in-rate", "44100",
                                            "--in-channels", std::to_string(c.channels),
                                            "--in-type", type};
    const CliResult r =
        RunCli(Args(Args({"process", dir / "in.raw", dir / "fromraw.wav"}, rawIn), kPeak));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadBytes(dir / "fromraw.wav") == ref);
  }
}

TEST(Raw, ItsParametersAreAllRequiredAndChecked) {
  TempDir dir;
  std::ofstream(dir / "in.raw", std::ios::binary) << std::string(4000, '\0');
  struct Case {
    std::vector<std::string> options;
    const char* says;
  } const cases[] = {
      {{"--in-format", "raw"},
       "--in-format raw needs --in-rate, --in-channels and --in-type; missing: --in-rate, "
       "--in-channels, --in-type"},
      {{"--in-format", "raw", "--in-rate", "8k", "--in-type", "pcm16"}, "missing: --in-channels"},
      {{"--in-rate", "44100"}, "--in-rate describes raw input: add --in-format raw"},
      {{"--in-type", "pcm16"}, "--in-type describes raw input: add --in-format raw"},
      {{"--in-format", "wav"}, "--in-format wav: unknown; accepted: raw"},
      {{"--in-format", "raw", "--in-rate", "44100", "--in-channels", "0", "--in-type", "pcm16"},
       "--in-channels 0: out of range"},
      {{"--in-format", "raw", "--in-rate", "44.1", "--in-channels", "2", "--in-type", "pcm16"},
       "--in-rate 44.1: not a whole number of Hz"},
      {{"--in-format", "raw", "--in-rate", "500", "--in-channels", "2", "--in-type", "pcm16"},
       "--in-rate 500: out of range"},
      {{"--in-format", "raw", "--in-rate", "44100", "--in-channels", "2", "--in-type", "vorbis"},
       "--in-type vorbis: raw samples cannot be vorbis"},
      {{"--in-format", "raw", "--in-rate", "44100", "--in-channels", "2", "--in-type", "pcm12"},
       "--in-type pcm12: unknown sample type"},
      {{}, "accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...), or raw samples "
           "with --in-format raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(Args({"process", dir / "in.raw", dir / "out.wav"}, c.options));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("trieq: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "out.wav"));
  }
}

}  // namespace
}  // namespace cli_test
