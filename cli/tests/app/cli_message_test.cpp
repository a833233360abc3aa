// The program's face end to end: one style for every message, one overwrite
// rule for every command, the exit statuses, and what -q leaves out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

TEST(Messages, UsageErrorsExitOneWithOneLineOfTheProgramsOwn) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // all of standard error, without its newline
  };
  const Case cases[] = {
      {{}, "trieq: no command given; commands: process, response, demo (trieq --help)"},
      {{"proces", "a.wav", "b.wav"},
       "trieq: unknown command 'proces'; accepted: process, response, demo; did you mean process?"},
      {{"--verbose"}, "trieq: unknown option --verbose (trieq --help)"},
      {{"response", "--lowshelf", "100:6"}, "trieq: response: unknown option --lowshelf; did you mean --low-shelf?"},
      {{"response", "--peak", "1k:6:2", "--rate", "44100", "--rate", "48000"},
       "trieq: response: --rate was given 2 times; accepted: once"},
      {{"response", "--peak", "1k:6:2", "extra"}, "trieq: response: unexpected argument extra (trieq response --help)"},
      {{"response", "--peak", "1k:6:2", "--rate", "0.5k"},
       "trieq: --rate 0.5k: out of range; accepted: a whole number of Hz from 1000 to 768000 (48000, 44.1k)"},
      {{"response", "--peak", "1k:6:2", "--rate", "44.1005k"},
       "trieq: --rate 44.1005k: not a whole number of Hz; accepted: a whole number of Hz from 1000 to 768000 (48000, 44.1k)"},
      {{"response", "--peak", "1k:6:2", "--points", "many"},
       "trieq: --points many: not a whole number; accepted: 2 to 10000"},
      {{"demo", "a", "b"}, "trieq: demo: unexpected argument b (trieq demo --help)"},
      {{"process", "a.wav", "b.wav", "--quality", "2"},
       "trieq: process: --quality: 2 is out of range; accepted: a number from 0 (smallest file) "
       "to 1 (best) (trieq process --help)"},
      {{"process", "a.wav", "b.wav", "--quality", "best"},
       "trieq: process: --quality: 'best' is not a number; accepted: a number from 0 (smallest "
       "file) to 1 (best) (trieq process --help)"},
      {{"process", "a.wav", "-o", "d", "-j", "0"},
       "trieq: process: --jobs: 0 is out of range; accepted: a whole number of files from 1 to "
       "4096 (trieq process --help)"},
      // process takes IN and OUT, or many INs with -o DIR.
      {{"process", "a.wav"}, "trieq: only IN given: OUT is required (or -o DIR)"},
      {{"process", "a.wav", "b.wav", "c.wav"},
       "trieq: 3 files given: many inputs need -o DIR for their outputs"},
      {{"process", "a.wav", "b.wav", "-j", "2"},
       "trieq: -j 2: only with -o DIR, where it sets how many of the files run at once"},
      {{"process", "a.wav", "b.wav", "-o", "/no/such/dir"},
       "trieq: -o /no/such/dir: does not exist; the outputs of many files go into a directory "
       "that exists"},
      {{"process", "a.wav", "b.wav", "-o", "/dev/null"},
       "trieq: -o /dev/null: not a directory; the outputs of many files go into a directory "
       "that exists"},
      {{"process", "a.wav", "b.wav", "--type", "12"},
       "trieq: --type 12: unknown sample type; accepted: pcm8, u8, pcm16, pcm24, pcm32, float, "
       "double, ulaw, alaw, ima-adpcm, ms-adpcm, gsm610, g721, g723-24, g723-40, dwvw12, "
       "dwvw16, dwvw24, vox-adpcm, nms-adpcm16, nms-adpcm24, nms-adpcm32, alac16, alac20, "
       "alac24, alac32, vorbis, opus, mp3, or 8, 16, 24, 32 for PCM of that many bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Messages, ASweepWithNoBandIsAUsageError) {
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 1000, 0.5, 1));
  const CliResult r = RunCli({"process", dir / "in.wav", dir / "out.wav", "--sweep", "200:5k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trieq: --sweep 200:5k: no band to move; add --low-shelf, --high-shelf or --peak\n");
  EXPECT_FALSE(Exists(dir / "out.wav"));
}

TEST(Messages, QuietPrintsOnlyWarningsAndErrors) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 10000, 0.9, 3));
  CliResult r = RunCli({"process", in, dir / "a.wav", "-q", "--peak", "1k:-3:2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Exists(dir / "a.wav"));
  // Clipping is still said.
  r = RunCli({"process", in, dir / "b.wav", "--quiet", "--low-shelf", "1k:12"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("trieq: warning: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("samples clipped"), std::string::npos) << r.err;
  // Without -q, the summary.
  r = RunCli({"process", in, dir / "c.wav", "--peak", "1k:-3:2"});
  EXPECT_NE((r.out + r.err).find("0 clipped samples"), std::string::npos) << r.out << r.err;
}

// The clip warning offers --type float only where OUT's container takes it;
// one sample is said as one.
TEST(Messages, TheClipAdviceNamesOnlyWhatTheOutputTakes) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  std::vector<float> samples(2000, 0.0f);
  samples[1000] = 1.5f;
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, samples);
  struct Case {
    const char* out;
    std::vector<std::string> type;  // the lossy encoders take floats and clip them themselves
    bool offersFloat;
  } const cases[] = {{"o.wav", {"--type", "16"}, true},   {"o.aiff", {"--type", "16"}, true},
                     {"o.au", {"--type", "16"}, true},    {"o.caf", {"--type", "16"}, true},
                     {"o.flac", {"--type", "16"}, false}, {"o.ogg", {}, false},
                     {"o.mp3", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const CliResult r = RunCli(Args({"process", in, dir / c.out, "--no-dither"}, c.type));
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t warning = r.err.find("trieq: warning: ");
    ASSERT_NE(warning, std::string::npos) << r.err;
    const std::string advice = r.err.substr(warning);
    EXPECT_EQ(advice.rfind("trieq: warning: 1 sample clipped at full scale (peak before clipping "
                           "+3.52 dBFS); "
                           "lower the gains", 0), 0u) << advice;
    EXPECT_NE(r.err.find(", 1 clipped sample, "), std::string::npos) << r.err;
    EXPECT_EQ(advice.find("--type float") != std::string::npos, c.offersFloat) << advice;
    // What is offered is accepted, and what is not is refused.
    const CliResult asFloat = RunCli({"process", in, dir / c.out, "-f", "--type", "float"});
    EXPECT_EQ(asFloat.status, c.offersFloat ? 0 : 1) << asFloat.err;
  }
}

TEST(Messages, InIsCheckedBeforeOut) {
  TempDir dir;
  WriteText(dir / "out.wav", "keep me");
  const CliResult r = RunCli({"process", dir / "missing.wav", dir / "out.wav", "--peak", "1k:3:2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("trieq: " + dir / "missing.wav" + ": cannot read it as audio", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("exists"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir / "out.wav"), "keep me");
}

TEST(Messages, ANameWithControlCharactersStaysOnOneLine) {
  // Each message is one line whatever the names hold: the control
  // characters come out as escapes.
  TempDir dir;
  const std::string in = dir / "in\nput\x01.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 1000, 0.5, 2));
  const std::string shownIn = dir / "in\\nput\\x01.wav";
  ASSERT_EQ(mkdir((dir / "many").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;  // each begins so, and there are as many
  } const cases[] = {
      {{"process", dir / "no\nsuch.wav", dir / "out.wav"}, 1,
       {"trieq: " + dir / "no\\nsuch.wav" + ": cannot read it as audio"}},
      {{"process", in, dir / "out\r\t.wav"}, 0, {dir / "out\\r\\t.wav" + ": 0.023 s mono"}},
      {{"process", in, dir / "out\r\t.wav"}, 1,
       {"trieq: " + dir / "out\\r\\t.wav" + ": exists; use -f/--force"}},
      {{"process", in, in, "-o", dir / "many", "-j", "1"}, 1,
       {dir / "many/in\\nput\\x01.wav" + ": 0.023 s mono",
        "trieq: " + dir / "many/in\\nput\\x01.wav" + ": also the output of " + shownIn,
        "trieq: 2 files: 1 written, 1 failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const CliResult r = RunCli(Args(c.args, {"--peak", "1k:3:2"}));
    EXPECT_EQ(r.status, c.status) << r.err;
    std::istringstream lines(r.err);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      ASSERT_LT(count, c.lines.size()) << r.err;
      EXPECT_EQ(line.rfind(c.lines[count], 0), 0u) << line;
    }
    EXPECT_EQ(count, c.lines.size()) << r.err;
  }
}

// ------------------------------------------------------------ one overwrite rule

TEST(Overwrite, ResponseFilesAreReplacedOnlyWithForce) {
  TempDir dir;
  for (const char* option : {"--svg", "--csv"}) {
    SCOPED_TRACE(option);
    const std::string path = dir / (std::string("r.") + (option + 2));
    WriteText(path, "keep me");
    CliResult r = RunCli({"response", "--peak", "1k:6:2", option, path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trieq: " + path + ": exists; use -f/--force to replace it\n");
    EXPECT_EQ(ReadBytes(path), "keep me");
    r = RunCli({"response", "--peak", "1k:6:2", option, path, "-f"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadBytes(path), "keep me");
  }
  // Nothing is written while another file of the run is refused.
  WriteText(dir / "only.csv", "keep me");
  const CliResult r = RunCli({"response", "--peak", "1k:6:2", "--svg", dir / "new.svg", "--csv", dir / "only.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists(dir / "new.svg"));
}

TEST(Overwrite, DemoFilesAreReplacedOnlyWithForce) {
  TempDir dir;
  const std::string demo = dir / "demo";
  CliResult r = RunCli({"demo", demo});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = ReadBytes(demo + "/demo-response.svg");
  WriteText(demo + "/demo-response.csv", "keep me");
  r = RunCli({"demo", demo});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trieq: " + demo + "/demo-input.wav: exists; use -f/--force to replace it\n");
  EXPECT_EQ(ReadBytes(demo + "/demo-response.csv"), "keep me");
  r = RunCli({"demo", demo, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadBytes(demo + "/demo-response.csv"), "keep me");
  EXPECT_EQ(ReadBytes(demo + "/demo-response.svg"), svg);
}

TEST(Overwrite, AnOutputNoFileCanBeMadeInFailsAlikeInEveryCommand) {
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 1000, 0.5, 1));
  WriteText(dir / "file", "not a directory");
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
  const bool lockHolds = access((dir / "locked").c_str(), W_OK) != 0;  // not for root
  struct Case {
    std::string where;
    int status;
  };
  // No file can be made in /proc, not even by root.
  std::vector<Case> cases = {{dir / "none", 1}, {dir / "file", 1}, {"/proc", 2}};
  if (lockHolds) cases.push_back({dir / "locked", 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const CliResult process = RunCli({"process", dir / "in.wav", c.where + "/out.wav", "--peak", "1k:3:2"});
    const CliResult svg = RunCli({"response", "--peak", "1k:3:2", "--svg", c.where + "/r.svg"});
    const CliResult csv = RunCli({"response", "--peak", "1k:3:2", "--csv", c.where + "/r.csv"});
    const CliResult demo = RunCli({"demo", c.where + "/demo"});
    for (const CliResult* r : {&process, &svg, &csv, &demo}) {
      EXPECT_EQ(r->status, c.status) << r->err;
      EXPECT_EQ(r->err.rfind("trieq: " + c.where + "/", 0), 0u) << r->err;
    }
  }
  chmod((dir / "locked").c_str(), 0755);
}

// ------------------------------------------------------------ response

TEST(Response, EachFileWrittenIsSaidInOneLineUnlessQuiet) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;  // all of standard error
  } const cases[] = {
      {{"--svg", dir / "a.svg"},
       dir / "a.svg" + ": the plot, 481 frequencies from 10 Hz to 22050 Hz at 44100 Hz\n"},
      {{"--svg", dir / "b.svg", "--csv", dir / "b.csv", "--points", "10", "--rate", "48k"},
       dir / "b.svg" + ": the plot, 10 frequencies from 10 Hz to 24000 Hz at 48000 Hz\n" +
           dir / "b.csv" + ": the values, 10 frequencies from 10 Hz to 24000 Hz at 48000 Hz\n"},
      {{"--csv", "-"}, ""},  // the values are on standard output
      {{"--svg", dir / "c.svg", "-q"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CliResult r = RunCli(Args({"response", "--peak", "1k:6:2"}, c.args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(c.args[1] == "-" || Exists(c.args[1])) << c.args[1];
  }
}

// The table's rows: frequency -> the total's text ("+2.83 dB").
std::vector<std::pair<double, std::string>> TableRows(const std::string& table) {
  std::vector<std::pair<double, std::string>> rows;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const double hz = std::stod(line);
    const size_t last = line.rfind(" dB");
    const size_t start = line.rfind(' ', last - 1) + 1;
    rows.emplace_back(hz, line.substr(start, last + 3 - start));
  }
  return rows;
}

TEST(Response, AtRowsAreInTheTableAndEveryFrequencyTakesK) {
  CliResult r = RunCli({"response", "--peak", "1k:6:2", "--at", "1234,2.5k,0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = TableRows(r.out);
  auto has = [&](double hz) {
    for (const auto& row : rows) {
      if (row.first == hz) return true;
    }
    return false;
  };
  for (double hz : {0.0, 31.5, 1000.0, 1234.0, 2500.0, 16000.0}) EXPECT_TRUE(has(hz)) << hz << "\n" << r.out;
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].first, rows[i].first) << r.out;

  // The same values as the CSV at those frequencies; with --svg, the --at rows alone.
  TempDir dir;
  const CliResult csv = RunCli({"response", "--peak", "1k:6:2", "--at", "1234,2.5k", "--csv", "-"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  r = RunCli({"response", "--peak", "1k:6:2", "--at", "1.234k,2500", "--svg", dir / "r.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto atRows = TableRows(r.out);
  ASSERT_EQ(atRows.size(), 2u) << r.out;
  for (const auto& row : atRows) {
    const size_t at = csv.out.find("\n" + std::to_string(static_cast<int>(row.first)) + ",");
    ASSERT_NE(at, std::string::npos) << row.first;
    const std::string line = csv.out.substr(at + 1, csv.out.find('\n', at + 1) - at - 1);
    const double total = std::stod(line.substr(line.rfind(',') + 1));
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", total);
    EXPECT_EQ(row.second, text) << line;
  }

  // --rate 44.1k is 44100.
  const CliResult k = RunCli({"response", "--peak", "1k:6:2", "--rate", "44.1k"});
  const CliResult hz = RunCli({"response", "--peak", "1k:6:2", "--rate", "44100"});
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_EQ(k.out, hz.out);
}

}  // namespace
}  // namespace cli_test
