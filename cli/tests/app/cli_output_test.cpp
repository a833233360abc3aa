// `trieq process` end to end, the last step before the file: the output gain
// and the dither of integer outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;

// The summary line, wherever the program prints it.
std::string Said(const CliResult& r) { return r.out + r.err; }
constexpr int64_t kFrames = kRate;  // one second

// A sine of `amplitude` at `hz`, in every channel (the second a quarter
// period later).
std::vector<float> Sine(int channels, double amplitude, double hz) {
  std::vector<float> s(static_cast<size_t>(kFrames * channels));
  for (int64_t i = 0; i < kFrames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / kRate;
      s[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * t + c * M_PI / 2.0));
    }
  }
  return s;
}

// The error of a 16-bit file against the samples it was made from, in steps.
std::vector<double> ErrorInSteps(const std::vector<int32_t>& stored, const std::vector<float>& from) {
  std::vector<double> e(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) e[i] = stored[i] - static_cast<double>(from[i]) * 32768.0;
  return e;
}

double Mean(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

double Power(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v) sum += x * x;
  return sum / static_cast<double>(v.size());
}

// Correlation coefficient of a and b.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

std::vector<double> Channel(const std::vector<double>& interleaved, int channels, int c) {
  std::vector<double> v;
  for (size_t i = c; i < interleaved.size(); i += channels) v.push_back(interleaved[i]);
  return v;
}

// What a 16-bit file holds for samples rounded without dither.
template <typename Sample>
std::vector<int32_t> Rounded16(const std::vector<Sample>& samples, int64_t* clipped) {
  std::vector<int32_t> q;
  *clipped = 0;
  for (Sample v : samples) {
    double x = std::nearbyint(static_cast<double>(v) * 32768.0);
    if (x > 32767.0 || x < -32768.0) {
      x = x > 0 ? 32767.0 : -32768.0;
      ++*clipped;
    }
    q.push_back(static_cast<int32_t>(x));
  }
  return q;
}

TEST(Dither, AQuietSineKeepsItsShapeUnderNoiseOfAQuarterStepSquared) {
  TempDir dir;
  const std::string in = dir / "quiet.wav";
  // -93 dBFS: 0.73 of a 16-bit step at its peak.
  const double amplitude = std::pow(10.0, -93.0 / 20.0);
  const Audio stored = WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, Sine(2, amplitude, 1000.0));

  CliResult r = RunCli({"process", in, dir / "dithered.wav", "--type", "pcm16"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Said(r).find("with TPDF dither"), std::string::npos) << Said(r);
  r = RunCli({"process", in, dir / "rounded.wav", "--type", "pcm16", "--no-dither"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Said(r).find("dither"), std::string::npos) << Said(r);

  const std::vector<int32_t> dithered = ReadPcm(dir / "dithered.wav", 16);
  const std::vector<int32_t> rounded = ReadPcm(dir / "rounded.wav", 16);
  int64_t clipped = 0;
  EXPECT_EQ(rounded, Rounded16(stored.samples, &clipped));  // --no-dither: plain rounding
  EXPECT_EQ(std::set<int32_t>(rounded.begin(), rounded.end()), (std::set<int32_t>{-1, 0, 1}));
  EXPECT_GT(std::set<int32_t>(dithered.begin(), dithered.end()).size(), 3u);

  std::vector<double> signal(stored.samples.begin(), stored.samples.end());
  const std::vector<double> e = ErrorInSteps(dithered, stored.samples);
  const std::vector<double> plain = ErrorInSteps(rounded, stored.samples);
  const double n = static_cast<double>(e.size());
  // Rounding after TPDF dither: error of mean 0 and power 1/12 + 2/12 = 1/4
  // step^2, white, and independent of the signal and between channels.
  EXPECT_LT(std::fabs(Mean(e)), 5.0 * std::sqrt(0.25 / n));
  EXPECT_NEAR(Power(e), 0.25, 0.02);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const std::vector<double> ec = Channel(e, 2, c);
    std::vector<double> lag(ec.begin() + 1, ec.end());
    std::vector<double> head(ec.begin(), ec.end() - 1);
    EXPECT_LT(std::fabs(Correlation(head, lag)), 0.03);  // a flat spectrum
    EXPECT_LT(std::fabs(Correlation(ec, Channel(signal, 2, c))), 0.03);
    // Plain rounding of the same sine gives an error that follows it.
    EXPECT_GT(std::fabs(Correlation(Channel(plain, 2, c), Channel(signal, 2, c))), 0.3);
  }
  EXPECT_LT(std::fabs(Correlation(Channel(e, 2, 0), Channel(e, 2, 1))), 0.03);

  // The same run again: the same bytes.
  r = RunCli({"process", in, dir / "again.wav", "--type", "pcm16"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "again.wav"), ReadBytes(dir / "dithered.wav"));
}

TEST(Dither, OnlyIntegerOutputsOfSixteenBitsOrFewerAreDithered) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  const Audio stored =
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, TestSignal(1, kFrames, 0.5, 9));
  struct Case {
    const char* out;
    std::vector<std::string> options;
    bool dithered;
  };
  const Case cases[] = {
      {"p16.wav", {"--type", "pcm16"}, true},
      {"p24.wav", {"--type", "pcm24"}, false},
      {"p32.wav", {"--type", "pcm32"}, false},
      {"float.wav", {}, false},
      {"vorbis.ogg", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"process", in, dir / c.out, "--peak", "1k:3:2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> withDither = ReadAudio(dir / c.out).samples;
    args.push_back("--no-dither");
    args.push_back("-f");
    r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Decoded: a lossy file's bytes differ from run to run (its stream's serial number).
    EXPECT_EQ(ReadAudio(dir / c.out).samples != withDither, c.dithered);
  }
  // A 16-bit file passed through unchanged keeps its samples.
  const std::string in16 = dir / "in16.wav";
  WriteAudio(in16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, stored.samples);
  const CliResult r = RunCli({"process", in16, dir / "copy.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Said(r).find("dither"), std::string::npos) << Said(r);
  EXPECT_EQ(ReadPcm(dir / "copy.wav", 16), ReadPcm(in16, 16));
}

// ------------------------------------------------------------ --gain

TEST(Gain, MultipliesTheEqualisersOutputByTenToTheDbOverTwenty) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  const Audio stored =
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, TestSignal(2, kFrames, 0.4, 21));
  Bands bands;
  bands.lowShelfFreq = 150.0f;
  bands.lowShelfGain = 6;
  bands.peakFreq = 2500.0f;
  bands.peakGain = -4;
  bands.peakQ = 3;
  const std::vector<float> library = LibraryOutput(stored.samples, 2, kRate, bands);
  for (const char* db : {"6.0206", "-6", "-0.5", "+3.25", "-120", "0", "-6dB"}) {
    SCOPED_TRACE(db);
    const CliResult r = RunCli({"process", in, dir / "out.wav", "-f", "--low-shelf", "150:6",
                                "--peak", "2.5k:-4:3", std::string("--gain=") + db});
    ASSERT_EQ(r.status, 0) << r.err;
    const double factor = std::pow(10.0, std::strtod(db, nullptr) / 20.0);
    const std::vector<float> got = ReadAudio(dir / "out.wav").samples;
    ASSERT_EQ(got.size(), library.size());
    int64_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const float want = static_cast<float>(static_cast<double>(library[i]) * factor);
      differ += std::memcmp(&got[i], &want, sizeof want) != 0 ? 1 : 0;
    }
    EXPECT_EQ(differ, 0);
  }
  // +6.0206 dB doubles, to within the float's rounding.
  const CliResult r = RunCli({"process", in, dir / "double.wav", "--gain", "6.0206"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<float> doubled = ReadAudio(dir / "double.wav").samples;
  for (size_t i = 0; i < doubled.size(); i += 97) {
    EXPECT_NEAR(doubled[i], 2.0 * stored.samples[i], 1e-6 * std::fabs(stored.samples[i]) + 1e-12);
  }
}

TEST(Gain, ChangesWhatClipsAndTheWarningSaysHowMuchToLower) {
  TempDir dir;
  const std::string in = dir / "loud.wav";
  const std::vector<float> library = WriteLoudInput(in, kRate, kFrames).boosted;
  struct Case {
    const char* db;
    bool clips;
  };
  for (const Case& c : {Case{"0", true}, Case{"-3", true}, Case{"+2", true}, Case{"-14", false}}) {
    SCOPED_TRACE(c.db);
    const CliResult r = RunCli({"process", in, dir / "out.wav", "-f", "--low-shelf", "1k:12",
                                "--no-dither", std::string("--gain=") + c.db});
    ASSERT_EQ(r.status, 0) << r.err;
    const double factor = std::pow(10.0, std::strtod(c.db, nullptr) / 20.0);
    // In double from the equaliser's float to the rounding.
    std::vector<double> gained;
    for (float v : library) gained.push_back(static_cast<double>(v) * factor);
    int64_t clipped = 0;
    EXPECT_EQ(ReadPcm(dir / "out.wav", 16), Rounded16(gained, &clipped));
    EXPECT_EQ(clipped > 0, c.clips);
    EXPECT_NE(Said(r).find(", " + std::to_string(clipped) + " clipped samples"), std::string::npos)
        << Said(r);
    EXPECT_EQ(r.err.find("use --gain -") != std::string::npos, c.clips) << r.err;
  }
  // The gain the warning names is enough, dither and all.
  CliResult r = RunCli({"process", in, dir / "out.wav", "-f", "--low-shelf", "1k:12"});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.err.find("use --gain ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string suggested = r.err.substr(at + 11, r.err.find(' ', at + 11) - at - 11);
  r = RunCli({"process", in, dir / "out.wav", "-f", "--low-shelf", "1k:12", "--gain=" + suggested});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Said(r).find(", 0 clipped samples"), std::string::npos) << suggested << ": " << Said(r);
  EXPECT_EQ(Said(r).find("warning"), std::string::npos) << Said(r);
}

TEST(Gain, RefusesWhatIsNotAFiniteNumberOfDb) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, 1000, 0.5, 1));
  for (const char* db : {"loud", "inf", "nan", "7000", "-1e9", "3k"}) {
    SCOPED_TRACE(db);
    const CliResult r = RunCli({"process", in, dir / "out.wav", std::string("--gain=") + db});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("trieq: --gain " + std::string(db)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("accepted: a number of dB from -6000 to 6000"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "out.wav"));
  }
}

}  // namespace
}  // namespace cli_test
