// --json end to end: each line parsed back and held against the text the
// same run prints, a batch's failures among its lines, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace cli_test {
namespace {

using nlohmann::json;

constexpr int kRate = 44100;

// Every line of `text`, parsed.
std::vector<json> Lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The summary line's figures, as printed: "%.3f" seconds, the channels'
// word, the rate, the format, the dither, "%+.2f dBFS" or "silent", the count.
struct TextSummary {
  std::string out, seconds, channels, rate, format, peak, clipped;
  bool dithered = false;
};

bool ParseSummary(const std::string& err, TextSummary* s) {
  static const std::regex line(
      R"((?:^|\n)(.*): ([0-9.]+) s (mono|stereo|\d+ channels) (\d+) Hz, (.*?)( with TPDF dither)?, )"
      R"(peak ([+-][0-9.]+ dBFS|silent|0)(?: of the finite samples)?, (\d+) clipped samples?)");
  std::smatch m;
  if (!std::regex_search(err, m, line)) return false;
  *s = {m[1], m[2], m[3], m[4], m[5], m[7], m[8], m[6].matched};
  return true;
}

std::string Fixed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void ExpectMatchesText(const json& j, const TextSummary& t) {
  EXPECT_EQ(j.at("status"), "ok");
  EXPECT_EQ(j.at("exit_status"), 0);
  EXPECT_EQ(j.at("output").get<std::string>(), t.out);
  EXPECT_EQ(Fixed("%.3f", j.at("seconds").get<double>()), t.seconds);
  const int channels = j.at("channels");
  EXPECT_EQ(channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels",
            t.channels);
  EXPECT_EQ(std::to_string(j.at("sample_rate").get<int>()), t.rate);
  EXPECT_EQ(j.at("format").get<std::string>(), t.format);
  EXPECT_EQ(j.at("dithered").get<bool>(), t.dithered);
  if (j.at("peak_dbfs").is_null()) {
    EXPECT_TRUE(t.peak == "silent" || t.peak == "0") << t.peak;
    EXPECT_EQ(j.at("peak").get<double>(), 0.0);
  } else {
    EXPECT_EQ(Fixed("%+.2f dBFS", j.at("peak_dbfs").get<double>()), t.peak);
    EXPECT_NEAR(j.at("peak_dbfs").get<double>(), 20.0 * std::log10(j.at("peak").get<double>()),
                1e-12);
  }
  EXPECT_EQ(std::to_string(j.at("clipped").get<long long>()), t.clipped);
}

TEST(Json, EachRunsObjectHoldsTheFiguresOfItsSummary) {
  TempDir dir;
  std::vector<float> oneOver(2000, 0.0f);
  oneOver[1000] = 1.5f;
  struct Case {
    const char* name;
    int format;
    int channels;
    std::vector<float> samples;
    std::vector<std::string> args;
    const char* out;
    const char* sampleType;
    int clipped;  // < 0: some
  } const cases[] = {
      {"boost that clips", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, TestSignal(1, 8000, 0.9, 1),
       {"--low-shelf", "1k:12"}, "a.wav", "pcm16", -1},
      {"stereo float into 24-bit FLAC", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2,
       TestSignal(2, 5000, 0.5, 2), {"--peak", "1k:-3:2", "--type", "24"}, "b.flac", "pcm24", 0},
      {"silence", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, std::vector<float>(3000, 0.0f),
       {"--high-shelf", "8k:3"}, "c.wav", "pcm16", 0},
      {"one sample over", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, oneOver,
       {"--type", "16", "--no-dither"}, "d.aiff", "pcm16", 1},
      {"into Vorbis", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, TestSignal(2, 5000, 0.5, 3),
       {"--gain", "-3dB"}, "e.ogg", "vorbis", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / (std::string(c.name) + ".wav");
    WriteAudio(in, c.format, c.channels, kRate, c.samples);
    const std::string out = dir / c.out;
    // To a file, with the text beside it; then to standard output.
    const CliResult toFile =
        RunCli(Args({"process", in, out, "--json", dir / "j.json", "-f"}, c.args));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    const CliResult toOut = RunCli(Args({"process", in, out, "--json", "-", "-f", "-q"}, c.args));
    ASSERT_EQ(toOut.status, 0) << toOut.err;
    const std::vector<json> fromFile = Lines(ReadBytes(dir / "j.json"));
    const std::vector<json> fromOut = Lines(toOut.out);
    ASSERT_EQ(fromFile.size(), 1u);
    ASSERT_EQ(fromOut.size(), 1u);
    json a = fromFile[0];
    json b = fromOut[0];
    EXPECT_GE(a.at("elapsed_seconds").get<double>(), 0.0);
    a.erase("elapsed_seconds");
    b.erase("elapsed_seconds");
    EXPECT_EQ(a, b);  // the same run says the same wherever its JSON goes

    TextSummary text;
    ASSERT_TRUE(ParseSummary(toFile.err, &text)) << toFile.err;
    ExpectMatchesText(a, text);
    EXPECT_EQ(a.at("index"), 0);
    EXPECT_EQ(a.at("input").get<std::string>(), in);
    EXPECT_EQ(a.at("sample_type"), c.sampleType);
    EXPECT_EQ(a.at("channels"), c.channels);
    if (c.clipped >= 0) {
      EXPECT_EQ(a.at("clipped"), c.clipped);
    } else {
      EXPECT_GT(a.at("clipped").get<long long>(), 0);
    }
    EXPECT_EQ(a.at("non_finite_written").at("nan"), 0);
    EXPECT_TRUE(a.at("input_warnings").is_array());
    // A clipped output holds full scale; before the clipping the peak was over it.
    if (c.clipped != 0) {
      EXPECT_GT(a.at("peak_before_clipping").get<double>(), 1.0);
      EXPECT_LE(a.at("peak").get<double>(), 1.0);
    }
    EXPECT_EQ(a.at("input_sample_rate"), kRate);
    EXPECT_TRUE(a.at("level_gain_db").is_null());
  }
}

TEST(Json, ABatchHasOneLinePerFileItsFailuresIncluded) {
  TempDir dir;
  const std::string outDir = dir / "out";
  ASSERT_EQ(system(("mkdir " + outDir + " " + dir / "other").c_str()), 0);
  const std::vector<std::string> inputs = {dir / "a.wav", dir / "junk.wav", dir / "b.wav",
                                           dir / "other/a.wav"};
  WriteAudio(inputs[0], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 3000, 0.5, 4));
  FILE* junk = std::fopen(inputs[1].c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fputs("not audio", junk);
  std::fclose(junk);
  WriteAudio(inputs[2], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, TestSignal(2, 3000, 0.5, 5));
  WriteAudio(inputs[3], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 3000, 0.5, 6));
  for (const char* where : {"-", "file"}) {
    SCOPED_TRACE(where);
    const std::string jsonPath = std::string(where) == "-" ? "-" : dir / "batch.json";
    std::vector<std::string> args = {"process"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CliResult r =
        RunCli(Args(args, {"-o", outDir, "-f", "-j", "2", "--peak", "1k:3:2", "--json", jsonPath}));
    EXPECT_EQ(r.status, 1) << r.err;  // the worst of the files: two refused
    const std::vector<json> lines = Lines(jsonPath == "-" ? r.out : ReadBytes(jsonPath));
    ASSERT_EQ(lines.size(), inputs.size()) << r.out;
    std::vector<bool> seen(inputs.size(), false);
    for (size_t k = 0; k < lines.size(); ++k) {
      const json& j = lines[k];
      const size_t i = j.at("index");
      ASSERT_LT(i, inputs.size());
      EXPECT_FALSE(seen[i]);
      seen[i] = true;
      if (jsonPath != "-") {
        EXPECT_EQ(i, k);  // a file holds them in the order of the inputs
      }
      EXPECT_EQ(j.at("input").get<std::string>(), inputs[i]);
      if (i == 1 || i == 3) {
        EXPECT_EQ(j.at("status"), "failed");
        EXPECT_EQ(j.at("exit_status"), 1);
        // The message is the one standard error has.
        const std::string message = j.at("message");
        EXPECT_NE(r.err.find("trieq: " + message + "\n"), std::string::npos) << message;
        EXPECT_EQ(j.count("seconds"), 0u);
      } else {
        TextSummary text;
        const std::string out = j.at("output");
        EXPECT_EQ(out, outDir + "/" + (i == 0 ? "a.wav" : "b.wav"));
        // Its summary line, wherever it came among the others.
        const std::string err = "\n" + r.err;
        const size_t at = err.find("\n" + out + ": ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_TRUE(ParseSummary(err.substr(at), &text)) << r.err;
        ExpectMatchesText(j, text);
      }
    }
  }
}

TEST(Json, RefusalsAndFailuresOfASingleFile) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 2000, 0.5, 7));
  const std::string inBytes = ReadBytes(in);
  FILE* f = std::fopen((dir / "kept.json").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("keep me", f);
  std::fclose(f);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // all of standard error
  } const cases[] = {
      {{"process", in, "-", "--json", "-"},
       "trieq: --json -: standard output carries the audio (OUT -); name a file for the JSON\n"},
      {{"response", "--peak", "1k:3:2", "--csv", "-", "--json", "-"},
       "trieq: --json -: standard output carries the CSV (--csv -); name a file for one of "
       "them\n"},
      {{"process", in, dir / "o.wav", "--json", dir / "kept.json"},
       "trieq: " + dir / "kept.json" + ": exists; use -f/--force to replace it\n"},
      {{"response", "--peak", "1k:3:2", "--json", dir / "kept.json"},
       "trieq: " + dir / "kept.json" + ": exists; use -f/--force to replace it\n"},
      {{"process", in, dir / "o.wav", "--json", in, "-f"},
       "trieq: --json " + in + ": also an input; trieq never writes its input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadBytes(dir / "kept.json"), "keep me");
  EXPECT_EQ(ReadBytes(in), inBytes);
  EXPECT_FALSE(Exists(dir / "o.wav"));

  // A file that fails still has its line: here OUT exists.
  ASSERT_EQ(RunCli({"process", in, dir / "o.wav"}).status, 0);
  const CliResult r = RunCli({"process", in, dir / "o.wav", "--json", "-"});
  EXPECT_EQ(r.status, 1);
  const std::vector<json> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].at("status"), "failed");
  EXPECT_EQ(lines[0].at("exit_status"), 1);
  EXPECT_EQ("trieq: " + lines[0].at("message").get<std::string>() + "\n", r.err);
}

TEST(Json, TheResponseHoldsTheCsvsValues) {
  TempDir dir;
  const CliResult r = RunCli({"response", "--low-shelf", "100:3", "--peak", "1k:6:2", "--at",
                              "1234,0", "--points", "50", "--rate", "48k", "--json",
                              dir / "r.json", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, dir / "r.json" +
                       ": the values as JSON, 52 frequencies from 0 Hz to 24000 Hz at 48000 Hz\n");
  const std::vector<json> lines = Lines(ReadBytes(dir / "r.json"));
  ASSERT_EQ(lines.size(), 1u);
  const json& j = lines[0];
  EXPECT_EQ(j.at("sample_rate"), 48000);
  const std::vector<double> hz = j.at("frequencies_hz");
  ASSERT_EQ(j.at("bands").size(), 2u);
  const json& low = j.at("bands")[0];
  const json& peak = j.at("bands")[1];
  EXPECT_EQ(low.at("band"), "low_shelf");
  EXPECT_EQ(low.at("frequency_hz"), 100.0);
  EXPECT_EQ(low.at("gain_db"), 3);
  EXPECT_EQ(low.count("q"), 0u);
  EXPECT_EQ(peak.at("band"), "peak");
  EXPECT_EQ(peak.at("label"), "peak 1 kHz +6 dB q 2");
  EXPECT_EQ(peak.at("q"), 2);
  // Row by row, the CSV's columns (six decimals) are the JSON's values.
  std::istringstream csv(r.out);
  std::string row;
  std::getline(csv, row);
  EXPECT_EQ(row, "frequency_hz,low_shelf_db,peak_db,total_db");
  size_t i = 0;
  for (; std::getline(csv, row); ++i) {
    ASSERT_LT(i, hz.size());
    double f, a, b, total;
    ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf,%lf,%lf", &f, &a, &b, &total), 4) << row;
    EXPECT_EQ(Fixed("%.10g", hz[i]), row.substr(0, row.find(',')));
    EXPECT_NEAR(low.at("db")[i].get<double>(), a, 5e-7) << row;
    EXPECT_NEAR(peak.at("db")[i].get<double>(), b, 5e-7) << row;
    EXPECT_NEAR(j.at("total_db")[i].get<double>(), total, 5e-7) << row;
  }
  EXPECT_EQ(i, hz.size());
  EXPECT_EQ(i, 52u);  // 50 points, 1234 Hz and 0 Hz
}

}  // namespace
}  // namespace cli_test
