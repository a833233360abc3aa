// The program's rules at their boundaries, called directly: the cases that a
// run of the whole program on real files rarely or never reaches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "design_checks.h"
#include "fd_sink.h"
#include "equaliser_host.h"
#include "errors.h"
#include "option_parsing.h"
#include "output_capacity.h"
#include "paths.h"
#include "process.h"
#include "sample_conversion.h"
#include "sample_formats.h"
#include "sample_stats.h"
#include "sndfile_messages.h"

namespace trieq_cli {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float Up(float v) { return std::nextafter(v, kInf); }
float Down(float v) { return std::nextafter(v, -kInf); }

// ------------------------------------------------------ float to integer

struct PcmCase {
  const char* what;
  float in;
  int64_t expected;  // the sample, right-justified
  bool clipped;
};

// Every case at the edges of full scale for one sample width: `top` and
// `bottom` are the largest and the most negative sample.
std::vector<PcmCase> EdgeCases(int bits) {
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t bottom = -(int64_t{1} << (bits - 1));
  const float scale = std::ldexp(1.0f, bits - 1);
  std::vector<PcmCase> cases = {
      {"+1.0 saturates, never wraps", 1.0f, top, true},
      {"just above +1.0", Up(1.0f), top, true},
      {"-1.0 is the most negative sample", -1.0f, bottom, false},
      // Below -1.0 by one float: less than half a step for 8 and 16 bits.
      {"just below -1.0", Down(-1.0f), bottom, bits >= 24},
      {"+infinity", kInf, top, true},
      {"-infinity", -kInf, bottom, true},
      {"the largest float", std::numeric_limits<float>::max(), top, true},
      {"NaN becomes 0, not a clip", kNaN, 0, false},
      {"-0.0", -0.0f, 0, false},
      {"one half", 0.5f, int64_t{1} << (bits - 2), false},
      {"one step", 1.0f / scale, 1, false},
      {"half a step rounds to even (0)", 0.5f / scale, 0, false},
      {"one and a half steps round to even (2)", 1.5f / scale, 2, false},
  };
  if (bits <= 24) {
    // The top sample itself, and half a step above it, which rounds (to
    // even) onto +1.0 and so saturates.
    cases.push_back({"the top sample", static_cast<float>(top) / scale, top, false});
    cases.push_back({"half a step above the top", (static_cast<float>(top) + 0.5f) / scale, top,
                     true});
    cases.push_back({"just below +1.0 rounds onto +1.0", Down(1.0f), top, true});
    cases.push_back({"just above -1.0 rounds onto -1.0", Up(-1.0f), bottom, false});
  } else {
    // 32-bit samples are finer than a float near full scale: the float just
    // below 1 is 2^31 - 128 steps, held exactly.
    cases.push_back({"just below +1.0", Down(1.0f), top - 127, false});
    cases.push_back({"just above -1.0", Up(-1.0f), bottom + 128, false});
  }
  return cases;
}

TEST(SampleConversion, FloatToPcmSaturatesAtFullScaleForEveryWidth) {
  for (int bits : {8, 16, 24, 32}) {
    for (const PcmCase& c : EdgeCases(bits)) {
      SCOPED_TRACE(std::to_string(bits) + "-bit: " + c.what);
      bool clipped = false;
      const int32_t stored = FloatToPcm(c.in, bits, &clipped);
      EXPECT_EQ(stored >> (32 - bits), c.expected);
      if (bits < 32) {
        EXPECT_EQ(stored & ((int32_t{1} << (32 - bits)) - 1), 0);  // left-justified
      }
      EXPECT_EQ(clipped, c.clipped);
    }
  }
}

TEST(SampleConversion, FloatToPcmLeavesTheClipFlagSetOnceRaised) {
  bool clipped = true;
  EXPECT_EQ(FloatToPcm(0.25f, 16, &clipped), 8192 << 16);
  EXPECT_TRUE(clipped);
}

TEST(SampleConversion, EveryIntegerSampleSurvivesTheRoundTrip) {
  for (int bits : {8, 16, 24}) {
    const int shift = 32 - bits;
    int64_t failures = 0;
    int64_t clips = 0;
    for (int64_t v = -(int64_t{1} << (bits - 1)); v < (int64_t{1} << (bits - 1)); ++v) {
      const int32_t stored = static_cast<int32_t>(v * (int64_t{1} << shift));
      const float f = PcmToFloat(stored);
      bool clipped = false;
      if (FloatToPcm(f, bits, &clipped) != stored) ++failures;
      if (clipped || !(f >= -1.0f && f < 1.0f)) ++clips;
    }
    EXPECT_EQ(failures, 0) << bits << "-bit";
    EXPECT_EQ(clips, 0) << bits << "-bit";
  }
  EXPECT_EQ(PcmToFloat(std::numeric_limits<int32_t>::min()), -1.0f);
  // The largest 32-bit sample rounds to 1.0 as a float; written back it saturates.
  EXPECT_EQ(PcmToFloat(std::numeric_limits<int32_t>::max()), 1.0f);
}

// The rounding the integer outputs use is nearbyint's, ties to even, for
// every value a sample can come to; beyond 2^51 only the sign and the
// magnitude matter (they saturate).
TEST(SampleConversion, RoundToWholeIsNearbyintWhereSamplesLie) {
  const double big = 2251799813685248.0;  // 2^51
  const double cases[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994,
                          -0.49999999999999994, 32767.5, 32768.5, -32768.5, 8388607.5,
                          2147483647.5, -2147483648.5, 4503599627370495.5 / 2.0, big - 0.5,
                          -(big - 0.5), big - 1.0, 5e-324, -5e-324, 1e-300};
  for (double x : cases) {
    EXPECT_EQ(RoundToWhole(x), std::nearbyint(x)) << std::hexfloat << x;
  }
  // Values a sample times its scale and the dither can take, at random.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 1000000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double x = (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5) * 0x1.0p34;
    ASSERT_EQ(RoundToWhole(x), std::nearbyint(x)) << std::hexfloat << x;
  }
  for (double x : {big, 3 * big, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_GE(RoundToWhole(x), big / 2) << x;
    EXPECT_LE(RoundToWhole(-x), -big / 2) << x;
  }
  EXPECT_TRUE(std::isnan(RoundToWhole(std::numeric_limits<double>::quiet_NaN())));
}

TEST(SampleConversion, FloatEncodersGetFullScaleAtMost) {
  struct Case {
    float in;
    float expected;
    bool clipped;
  } const cases[] = {
      {1.0f, 1.0f, false},   {Up(1.0f), 1.0f, true},   {-1.0f, -1.0f, false},
      {Down(-1.0f), -1.0f, true}, {kInf, 1.0f, true}, {-kInf, -1.0f, true},
      {0.25f, 0.25f, false},
  };
  for (const Case& c : cases) {
    bool clipped = false;
    EXPECT_EQ(ClipToFullScale(c.in, &clipped), c.expected) << c.in;
    EXPECT_EQ(clipped, c.clipped) << c.in;
  }
  bool clipped = false;
  EXPECT_TRUE(std::isnan(ClipToFullScale(kNaN, &clipped)));
  EXPECT_FALSE(clipped);
}

// ------------------------------------------------------ the half-rate rule

TEST(DesignChecks, FrequenciesUpToHalfTheRateIncludedAreAccepted) {
  for (uint32_t rate : {1000u, 8000u, 44100u, 44101u, 48000u, 768000u}) {
    SCOPED_TRACE(rate);
    const float half = static_cast<float>(rate / 2.0);
    ASSERT_EQ(static_cast<double>(half), rate / 2.0);  // the rule's edge is a float itself
    EXPECT_NO_THROW(CheckFrequencyInRange(half, rate, "f"));
    EXPECT_THROW(CheckFrequencyInRange(Up(half), rate, "f"), UsageError);
    EXPECT_NO_THROW(CheckFrequencyInRange(std::numeric_limits<float>::denorm_min(), rate, "f"));
    EXPECT_THROW(CheckFrequencyInRange(0.0, rate, "f"), UsageError);
    EXPECT_THROW(CheckFrequencyInRange(-1.0, rate, "f"), UsageError);
    EXPECT_THROW(CheckFrequencyInRange(std::nan(""), rate, "f"), UsageError);

    // The same rule for every band and for both ends of a sweep. Gain 0
    // leaves the band off, so only the frequency is judged.
    for (BandKind kind : kAllBands) {
      for (float f : {half, Up(half)}) {
        EqSettings eq;
        Band band;
        band.given = true;
        band.freq = f;
        band.text = "x";
        (kind == BandKind::kLowShelf    ? eq.lowShelf
         : kind == BandKind::kHighShelf ? eq.highShelf
                                        : eq.peak) = band;
        if (f == half) {
          EXPECT_NO_THROW(CheckAgainstRate(eq, rate, 10000)) << BandName(kind);
        } else {
          EXPECT_THROW(CheckAgainstRate(eq, rate, 10000), UsageError) << BandName(kind);
        }
      }
    }
    for (bool atFrom : {true, false}) {
      EqSettings eq;
      eq.peak = ParseBand(BandKind::kPeak, "1k:0:2");
      Sweep sweep;
      sweep.from = atFrom ? Up(half) : 100.0;
      sweep.to = atFrom ? 100.0 : Up(half);
      eq.sweep = sweep;
      EXPECT_THROW(CheckAgainstRate(eq, rate, 10000), UsageError);
      (atFrom ? eq.sweep->from : eq.sweep->to) = half;
      EXPECT_NO_THROW(CheckAgainstRate(eq, rate, 10000));
    }
  }
}

TEST(DesignChecks, TheRefusalNamesTheOptionAndHalfTheRate) {
  EqSettings eq;
  eq.highShelf = ParseBand(BandKind::kHighShelf, "22051:3");
  try {
    CheckAgainstRate(eq, 44100, 1000);
    FAIL() << "accepted 22051 Hz at 44100 Hz";
  } catch (const UsageError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("--high-shelf 22051:3"), std::string::npos) << m;
    EXPECT_NE(m.find("half the sample rate (22050 Hz)"), std::string::npos) << m;
  }
}

// A sweep is judged at the frequencies of its blocks, which its length decides:
// a high shelf at +12 dB has no design above about 20233 Hz at 44100 Hz.
TEST(DesignChecks, ASweepIsCheckedAtEveryBlockItWillReach) {
  EqSettings eq;
  eq.highShelf = ParseBand(BandKind::kHighShelf, "1k:12");
  eq.sweep = ParseSweep("1k:21k:lin");
  // One block: only FROM is ever designed.
  EXPECT_NO_THROW(CheckAgainstRate(eq, 44100, kBlockFrames));
  // Two blocks: the second is at TO.
  EXPECT_THROW(CheckAgainstRate(eq, 44100, kBlockFrames + 1), UsageError);
  eq.sweep = ParseSweep("1k:20k:lin");
  EXPECT_NO_THROW(CheckAgainstRate(eq, 44100, 100 * kBlockFrames));
  // The band's own frequency does not matter under a sweep.
  eq.highShelf = ParseBand(BandKind::kHighShelf, "21k:12");
  EXPECT_NO_THROW(CheckAgainstRate(eq, 44100, 100 * kBlockFrames));
  eq.sweep.reset();
  EXPECT_THROW(CheckAgainstRate(eq, 44100, 100 * kBlockFrames), UsageError);
}

// ------------------------------------------------------ the sweep's frequencies

TEST(Sweep, EveryBlockHasOneFrequencyFromFromToTo) {
  const Sweep log = ParseSweep("100:10k");
  const Sweep lin = ParseSweep("100:10k:lin");
  EXPECT_EQ(log.shape, SweepShape::kLog);
  EXPECT_EQ(lin.shape, SweepShape::kLin);
  const int64_t b = kBlockFrames;
  struct Case {
    int64_t position;
    int64_t total;
    double log;
    double lin;
  } const cases[] = {
      // Three blocks, the last one short.
      {0, 2 * b + 1, 100.0, 100.0},
      {b - 1, 2 * b + 1, 100.0, 100.0},
      {b, 2 * b + 1, 1000.0, 5050.0},
      {2 * b, 2 * b + 1, 10000.0, 10000.0},
      // One block, or none: FROM.
      {0, b, 100.0, 100.0},
      {0, 1, 100.0, 100.0},
      {0, 0, 100.0, 100.0},
      // Five blocks: quarter steps.
      {b, 5 * b, 100.0 * std::sqrt(10.0), 100.0 + 9900.0 / 4.0},
      {4 * b, 5 * b, 10000.0, 10000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + " of " + std::to_string(c.total));
    EXPECT_NEAR(SweptFrequency(log, c.position, c.total), c.log, 1e-9 * c.log);
    EXPECT_NEAR(SweptFrequency(lin, c.position, c.total), c.lin, 1e-9 * c.lin);
  }
  // Downwards too.
  EXPECT_NEAR(SweptFrequency(ParseSweep("10k:100"), 2 * b, 2 * b + 1), 100.0, 1e-9);
}

TEST(Sweep, ParsesFromToAndShape) {
  const Sweep s = ParseSweep("200:5k:lin");
  EXPECT_EQ(s.from, 200.0);
  EXPECT_EQ(s.to, 5000.0);
  EXPECT_EQ(s.text, "200:5k:lin");
  for (const char* bad : {"100", "100:10k:log:1", "100:10k:cubic", "100:10k:", "0:10k", "100:-1",
                          ":10k", "100:abc", ""}) {
    EXPECT_THROW(ParseSweep(bad), UsageError) << bad;
  }
}

// ------------------------------------------------------ option edges

TEST(Options, FrequencyTakesHzWithAnOptionalK) {
  struct Case {
    const char* text;
    double hz;
  } const accepted[] = {
      {"1000", 1000.0}, {"3.5k", 3500.0}, {"3.5K", 3500.0}, {"250Hz", 250.0}, {"250hz", 250.0},
      {"2kHz", 2000.0}, {"2KHZ", 2000.0}, {"1e3", 1000.0}, {"0.001", 0.001}, {"+50", 50.0},
      {"1.4e-45", 1.4e-45},  // the smallest float above 0
  };
  for (const Case& c : accepted) EXPECT_EQ(ParseFrequency(c.text, "f"), c.hz) << c.text;

  struct Refusal {
    const char* text;
    const char* says;
  } const refused[] = {
      {"", "not a number"},      {"k", "not a number"},     {"Hz", "not a number"},
      {"abc", "not a number"},   {"1k5", "not a number"},   {"100 ", "not a number"},
      {"nan", "not a number"},   {"kk", "not a number"},    {"0", "out of range"},
      {"-5", "out of range"},    {"0k", "out of range"},    {"inf", "out of range"},
      {"1e39", "out of range"},  // beyond the largest float
      {"1e-50", "out of range"},  // 0 as a float
  };
  for (const Refusal& r : refused) {
    try {
      ParseFrequency(r.text, "--peak x");
      ADD_FAILURE() << "accepted '" << r.text << "'";
    } catch (const UsageError& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("--peak x: frequency ", 0), 0u) << m;
      EXPECT_NE(m.find(r.says), std::string::npos) << r.text << ": " << m;
    }
  }
}

TEST(Options, GainsAreWholeDbFromMinus24To24) {
  struct Case {
    const char* gain;
    int32_t expected;  // for accepted gains
    const char* says;  // for refused ones: what the message says; null when accepted
  } const cases[] = {
      {"-24", -24, nullptr},         {"24", 24, nullptr},          {"0", 0, nullptr},
      {"+6", 6, nullptr},            {"6.0", 6, nullptr},          {"-0", 0, nullptr},
      {"25", 0, "out of range"},     {"-25", 0, "out of range"},   {"24.5", 0, "whole number"},
      {"0.5", 0, "whole number"},    {"-3.0103", 0, "whole number"}, {"", 0, "not a number"},
      {"six", 0, "not a number"},    {"1e400", 0, "not a number"}, {"nan", 0, "not a number"},
      {"6dB", 0, "not a number"},
  };
  for (BandKind kind : kAllBands) {
    for (const Case& c : cases) {
      const std::string text = std::string("1k:") + c.gain + (kind == BandKind::kPeak ? ":2" : "");
      SCOPED_TRACE(std::string(BandOption(kind)) + " " + text);
      if (c.says == nullptr) {
        const Band band = ParseBand(kind, text);
        EXPECT_TRUE(band.given);
        EXPECT_EQ(band.gain, c.expected);
        EXPECT_EQ(band.freq, 1000.0f);
        EXPECT_EQ(band.text, text);
      } else {
        try {
          ParseBand(kind, text);
          ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
          const std::string m = e.what();
          EXPECT_NE(m.find(c.says), std::string::npos) << m;
          EXPECT_NE(m.find("-24 to 24"), std::string::npos) << m;
        }
      }
    }
  }
}

TEST(Options, PeakSharpnessIsAWholeNumberFrom1To18) {
  struct Case {
    const char* q;
    int32_t expected;  // 0: refused
  } const cases[] = {{"1", 1}, {"18", 18}, {"2", 2}, {"+3", 3}, {"7.0", 7},  {"0", 0},
                     {"19", 0}, {"-1", 0}, {"2.5", 0}, {"", 0}, {"q", 0}};
  for (const Case& c : cases) {
    const std::string text = std::string("1k:-4:") + c.q;
    if (c.expected != 0) {
      EXPECT_EQ(ParseBand(BandKind::kPeak, text).q, c.expected) << text;
    } else {
      EXPECT_THROW(ParseBand(BandKind::kPeak, text), UsageError) << text;
    }
  }
}

TEST(Options, EachBandTakesExactlyItsFields) {
  for (const char* bad : {"100", "100:6:2", "100:6:", ":6", "100::6"}) {
    EXPECT_THROW(ParseBand(BandKind::kLowShelf, bad), UsageError) << bad;
    EXPECT_THROW(ParseBand(BandKind::kHighShelf, bad), UsageError) << bad;
  }
  for (const char* bad : {"1k:-4", "1k:-4:2:1", "1k", "1k:-4:2:"}) {
    EXPECT_THROW(ParseBand(BandKind::kPeak, bad), UsageError) << bad;
  }
  // The shelves keep the record's default sharpness, which the library never reads.
  EXPECT_EQ(ParseBand(BandKind::kLowShelf, "100:6").q, 2);
}

TEST(Options, AtTakesZeroUpToHalfTheRate) {
  struct Case {
    const char* text;
    uint32_t rate;
    double expected;  // < 0: refused
  } const cases[] = {
      {"0", 44100, 0.0},          {"0.0", 44100, 0.0},        {"22050", 44100, 22050.0},
      {"22.05k", 44100, 22050.0}, {"1k", 1000, -1},           {"500", 1000, 500.0},
      {"22050.01", 44100, -1},    {"-1", 44100, -1},          {"abc", 44100, -1},
      {"", 44100, -1},            {"24000", 48000, 24000.0},  {"24001", 48000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.rate));
    if (c.expected >= 0) {
      EXPECT_EQ(ParseAtFrequency(c.text, c.rate), c.expected);
    } else {
      EXPECT_THROW(ParseAtFrequency(c.text, c.rate), UsageError);
    }
  }
}

TEST(Options, SampleTypesByName) {
  EXPECT_EQ(ParseSampleType("pcm16"), SF_FORMAT_PCM_16);
  EXPECT_EQ(ParseSampleType("float"), SF_FORMAT_FLOAT);
  for (const SampleType& t : SampleTypes()) EXPECT_EQ(ParseSampleType(t.name), t.subtype);
  try {
    ParseSampleType("PCM16");
    ADD_FAILURE() << "accepted PCM16";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(SampleTypeNames()), std::string::npos) << e.what();
  }
}

// ------------------------------------------------------ output formats

TEST(OutputFormat, TheExtensionPicksTheContainerAndTheInputTheType) {
  struct Case {
    int input;
    const char* out;
    int type;
    int expected;
  } const cases[] = {
      // The input's sample type where the container holds it.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "o.aiff", 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      // Else the container's usual one: FLAC holds no floats, so 24 bits.
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.ogg", 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.opus", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      // ".opus" is Opus even from Vorbis, which Ogg would hold; ".ogg" keeps Opus.
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.opus", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, "o.ogg", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.mp3", 0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      // MP3 in: libsndfile's check would pass MPEG in WAV, which it cannot write.
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.mp3", 0,
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      // Upper-case extensions; no extension ("-", a device) keeps the container.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "O.FLAC", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "dir.wav/out", 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "-", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      // 8 bits: WAV holds them unsigned, AIFF signed.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_PCM_S8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.aiff", SF_FORMAT_PCM_S8,
       SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_PCM_U8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_ULAW, SF_FORMAT_WAV | SF_FORMAT_ULAW},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.caf", SF_FORMAT_ALAC_24, SF_FORMAT_CAF | SF_FORMAT_ALAC_24},
      // ".wav" keeps a WAVEX or RF64 input's flavour.
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "o.wav", 0, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "o.wav", 0, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      // --type wins.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "o.flac", SF_FORMAT_PCM_S8,
       SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeFormat(c.input) + " to " + c.out);
    EXPECT_EQ(ChooseOutputFormat(c.input, c.out, c.type, 2), c.expected)
        << DescribeFormat(ChooseOutputFormat(c.input, c.out, c.type, 2));
  }
  // --format names the container whatever OUT is called.
  EXPECT_EQ(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "-", 0, 2, "flac"),
            SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "take.1", 0, 2, "opus"),
            SF_FORMAT_OGG | SF_FORMAT_OPUS);
  // An extension or a format name it does not know is refused with the list.
  for (const auto& [out, container] : {std::pair<const char*, const char*>{"o.xyz", ""},
                                       {"o.dat", ""}, {"-", "xyz"}, {"o.wav", "wavv"}}) {
    try {
      ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, out, 0, 2, container);
      ADD_FAILURE() << out << " --format " << container << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(ExtensionNames()), std::string::npos) << e.what();
    }
  }
  // A type the container cannot hold is the user's to change.
  EXPECT_THROW(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.flac", SF_FORMAT_FLOAT, 2),
               UsageError);
  EXPECT_THROW(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_VORBIS, 2),
               UsageError);
}

// ------------------------------------------------------ many files

// What each format holds, at the frame on either side of its limit; a WAV
// past it becomes RF64 and the others are refused before any work.
TEST(OutputCapacity, AWavPastItsSizesIsRf64AndTheOthersAreRefused) {
  constexpr int64_t kUnknown = -1;
  const int64_t pcm16Stereo = kMost32BitBytes / 4;  // frames of 4 bytes
  struct Case {
    int format;
    int channels;
    int64_t frames;
    int planned;        // 0: refused
    bool downgrade;
    const char* message;  // of the refusal, "" for none
  } const cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, pcm16Stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, pcm16Stereo + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
       false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, pcm16Stereo + 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       false, ""},
      // The stereo float file of 1,073,751,824 frames that used to read back as 10,000.
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1073751824, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 1000000000, SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
       false, ""},
      // A length known only at the end: RF64 that stays a WAV when small.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kUnknown, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true, ""},
      // RF64 holds no ADPCM: a WAV of it that passes is refused, an unknown
      // length stays a WAV, held to its limit while running.
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 2000000000, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
       false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 2147000000, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, false,
       ""},
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, kUnknown, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
       false, ""},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, pcm16Stereo, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, pcm16Stereo + 1, 0, false,
       "o.aiff: 4.00 GiB of audio data (1073479681 frames of AIFF 16-bit PCM, stereo); accepted "
       "in AIFF: at most 4 GiB; formats that hold it: wav (written as RF64), flac, au, caf, w64, "
       "rf64"},
      {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 1073751824, 0, false,
       "o.aiff: 8.00 GiB of audio data (1073751824 frames of AIFF 32-bit float, stereo); "
       "accepted in AIFF: at most 4 GiB; formats that hold it: wav (written as RF64), au, caf, "
       "w64, rf64"},
      {SF_FORMAT_AIFF | SF_FORMAT_DWVW_16, 1, 1500000000, 0, false,
       "(1500000000 frames of AIFF 16-bit DWVW, mono); accepted in AIFF: at most 4 GiB; choose "
       "another --type"},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, kUnknown, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, (1 << 21) - 1, SF_FORMAT_SDS | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 1 << 21, 0, false,
       "o.aiff: 2097152 frames of SDS 16-bit PCM; accepted in SDS: at most 2097151 frames"},
      // Sizes in 64 bits, or none at all.
      {SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2, 2147483647, SF_FORMAT_W64 | SF_FORMAT_DOUBLE, false, ""},
      {SF_FORMAT_CAF | SF_FORMAT_FLOAT, 2, 2147483647, SF_FORMAT_CAF | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, 2147483647, SF_FORMAT_AU | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 2147483647, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeFormat(c.format) + " " + std::to_string(c.frames));
    if (c.planned == 0) {
      try {
        PlanOutput(c.format, c.channels, c.frames, "o.aiff");
        ADD_FAILURE() << "not refused";
      } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      continue;
    }
    const OutputPlan plan = PlanOutput(c.format, c.channels, c.frames, "o.wav");
    EXPECT_EQ(plan.format, c.planned) << DescribeFormat(plan.format);
    EXPECT_EQ(plan.downgradeWhenSmall, c.downgrade);
  }
}

TEST(ManyFiles, EachOutputIsNamedAfterItsInput) {
  struct Case {
    const char* in;
    const char* dir;
    const char* container;
    const char* expected;
  } const cases[] = {
      {"a/b/song.wav", "out", "", "out/song.wav"},
      {"song.wav", "out/", "", "out/song.wav"},
      {"a/song.wav", "out", "flac", "out/song.flac"},
      {"a/song.final.wav", "out", "mp3", "out/song.final.mp3"},
      {"a/noext", "out", "ogg", "out/noext.ogg"},
      {"a/.hidden", "out", "wav", "out/.hidden.wav"},  // a leading dot is the name, not an extension
      {"a.d/noext", "/", "au", "/noext.au"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchOutputPath(c.in, c.dir, c.container), c.expected) << c.in;
  }
}

// ------------------------------------------------------ streams of unknown length

// A 16-bit mono WAV of `frames` frames through a FIFO, its header's sizes the
// placeholder that writers which cannot seek back put in.
void FeedPlaceholderWav(const std::string& fifo, int64_t frames) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const std::string bytes = "RIFF" + u32(0xFFFFFFFFu) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                            u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
                            u32(0xFFFFFFFFu) + std::string(static_cast<size_t>(frames) * 2, '\x10');
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;  // the reader went away
    done += static_cast<size_t>(n);
  }
  close(fd);
}

TEST(Streams, UpToTheLimitIsWholeAndOneFrameMoreIsRefused) {
  // The run takes `limit` frames, the most a stream may hold; the last block
  // is full when the limit is a whole number of blocks.
  struct Case {
    int32_t limit;
    int64_t frames;
    bool accepted;
  } const cases[] = {
      {2 * kBlockFrames, 2 * kBlockFrames - 1, true},
      {2 * kBlockFrames, 2 * kBlockFrames, true},
      {2 * kBlockFrames, 2 * kBlockFrames + 1, false},
      {10000, 10000, true},
      {10000, 10001, false},
      {10000, 14096, false},
  };
  signal(SIGPIPE, SIG_IGN);
  char dirName[] = "/tmp/trieq-stream-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const std::string dir = dirName;
  const std::string fifo = dir + "/in.wav";
  const std::string out = dir + "/out.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.frames));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer(FeedPlaceholderWav, fifo, c.frames);
    ProcessOptions options;
    options.in = fifo;
    options.out = out;
    options.quiet = true;
    options.streamLimit = c.limit;
    std::string error;
    try {
      ProcessFile(options);
    } catch (const RunError& e) {
      error = e.what();
    }
    writer.join();
    if (c.accepted) {
      EXPECT_EQ(error, "");
      SF_INFO info{};
      SNDFILE* written = sf_open(out.c_str(), SFM_READ, &info);
      ASSERT_NE(written, nullptr);
      EXPECT_EQ(info.frames, c.frames);
      sf_close(written);
    } else {
      EXPECT_EQ(error, fifo + ": the stream goes on past " + std::to_string(c.limit) +
                           " frames (" + (c.limit == 10000 ? "1.250" : "1.024") +
                           " s at 8000 Hz); accepted: at most " + std::to_string(c.limit) +
                           " frames in one run; " + out + " not written");
      EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
    unlink(out.c_str());
    unlink(fifo.c_str());
  }
  rmdir(dir.c_str());
}

// ------------------------------------------------------ paths

TEST(Paths, FolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* extension;
  } const cases[] = {
      {"a.wav", ".", "a.wav", "wav"},        {"/a.WAV", "/", "a.WAV", "wav"},
      {"d/a.flac", "d", "a.flac", "flac"},   {"/x/y/z.tar.gz", "/x/y", "z.tar.gz", "gz"},
      {"dir.wav/out", "dir.wav", "out", ""}, {"noext", ".", "noext", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  }
}

// ------------------------------------------------------ what libsndfile says


// Logs as libsndfile 1.2.0 writes them (SFC_GET_LOG_INFO) for files cut to
// part of their length, and for a WAV streamed through a pipe by SoX.
const char kCutWav[] =
    "File : t.wav\nLength : 1000\nRIFF : 44136 (should be 992)\nWAVE\nfmt  : 16\n"
    "  Format        : 0x1 => WAVE_FORMAT_PCM\n  Channels      : 1\n  Sample Rate   : 22050\n"
    "  Block Align   : 2\n  Bit Width     : 16\n  Bytes/sec     : 44100\n"
    "data : 44100 (should be 956)\nEnd\n";
const char kCutAiff[] =
    "File : t.aiff\nLength : 44144\nFORM : 88280 (should be 44136)\n AIFF\n COMT : 26\n"
    " COMM : 18\n SSND : 88208 (should be 44064)\n"
    "*** Chunk size 88208 > file length 44144. Exiting parser.\n";
const char kCutAu[] =
    "File : t.au\nLength : 44122\n.snd\n  Data Offset : 44\n  Data Size   : 88200 (should be 44078)\n"
    "  Encoding    : 3 => 16-bit linear PCM\n  Sample Rate : 22050\n  Channels    : 1\n";
const char kCutW64[] =
    "File : t.w64\nLength : 44152\nriff : 88304 (should be 44152)\nwave\n fmt : 40\ndata : 88224\n";
const char kStreamedWav[] =
    "File : pipe.wav\nLength : 44144\nRIFF : 2147479588 (should be 44136)\nWAVE\nfmt  : 16\n"
    "data : 2147479552 (should be 44100)\nEnd\n";
// A WAV with more in it than its header says: nothing is missing.
const char kLongWav[] = "File : x.wav\nLength : 2000\nRIFF : 992 (should be 1992)\n"
                        "data : 956 (should be 1956)\nEnd\n";
// Not a length of the data: a chunk of its own that is larger than it should be.
const char kOddChunk[] = "File : x.wav\nfmt  : 18 (should be 16)\ndata : 956\nEnd\n";

TEST(LibraryMessages, TheFramesAHeaderPromisesBeyondTheFile) {
  struct Case {
    const char* name;
    const char* log;
    int64_t frames;
    int bytesPerFrame;
    int64_t missing;
  } const cases[] = {
      {"cut WAV", kCutWav, 478, 2, 22050 - 478},
      {"cut AIFF", kCutAiff, 22028, 2, 44100 - 22028},
      {"cut AU", kCutAu, 22039, 2, 44100 - 22039},
      {"cut W64", kCutW64, 22024, 2, 44100 - 22024},
      {"cut WAV, frame size unknown", kCutWav, 478, 0, 21573},
      {"streamed WAV", kStreamedWav, 22050, 2, 0},
      {"WAV longer than its header", kLongWav, 478, 2, 0},
      {"a non-data chunk", kOddChunk, 478, 2, 0},
      {"no log", "", 478, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FramesMissingFromHeader(c.log, c.frames, c.bytesPerFrame), c.missing) << c.name;
  }
}

TEST(LibraryMessages, DecodingDamageInPlainWords) {
  // As libsndfile 1.2.0 logs a FLAC file with one byte changed in a frame.
  const std::string flac =
      "File : c.flac\nLength : 16916\nFLAC Stream Metadata\n  Channels    : 1\nEnd\n"
      "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH\n"
      "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC\n";
  EXPECT_NE(LoggedDecodingError(flac).find("checksum"), std::string::npos);
  EXPECT_EQ(LoggedDecodingError(flac).find("FLAC__"), std::string::npos);
  EXPECT_NE(LoggedDecodingError("ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC\n")
                .find("lost its place"),
            std::string::npos);
  EXPECT_FALSE(LoggedDecodingError("ERROR : SOMETHING_NEW\n").empty());
  EXPECT_EQ(LoggedDecodingError(kCutWav), "");
  EXPECT_EQ(LoggedDecodingError("*** ERROR : not at a line start\n"), "");
}

TEST(LibraryMessages, ShownWithoutTheirJargon) {
  struct Case {
    const char* raw;
    const char* shown;
  } const cases[] = {
      {"Unspecified internal error.", ""},
      {"No error defined for this error number. This is a bug in libsndfile.", ""},
      {"Not a valid error number (-1).", ""},
      {"No Error.", ""},
      {"Error : unknown error in flac decoder.", ""},
      {"System error : No space left on device.", "No space left on device"},
      {"Error : Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000.",
       "Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000"},
      {"Supported file format but file is malformed.", "Supported file format but file is malformed"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanLibraryMessage(c.raw), c.shown) << c.raw;
  EXPECT_EQ(OpenFailureReason(SF_ERR_MALFORMED_FILE, "Supported file format but file is malformed."),
            "its header is damaged or incomplete");
  EXPECT_EQ(OpenFailureReason(SF_ERR_SYSTEM, "System error : Permission denied."),
            "Permission denied");
}

// ------------------------------------------------------ sample statistics

TEST(SampleStats, PeakOfTheFiniteAndWhereTheFirstNonFiniteIs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SampleStats s;
  const float first[] = {0.25f, -0.5f, 0.0f, 0.125f};  // frames 100-101, stereo
  s.Scan(first, 2, 2, 100);
  EXPECT_EQ(s.peak, 0.5);
  EXPECT_EQ(s.NonFinite(), 0);
  EXPECT_EQ(s.firstFrame, -1);
  const float second[] = {0.75f, inf, nan, -inf, -nan, 0.0f};  // frames 102-104
  s.Scan(second, 3, 2, 102);
  EXPECT_EQ(s.peak, 0.75);
  EXPECT_EQ(s.nan, 2);
  EXPECT_EQ(s.infinite, 2);
  EXPECT_EQ(s.firstFrame, 102);
  EXPECT_EQ(s.firstChannel, 1);
  const float third[] = {nan};
  s.Scan(third, 1, 1, 0);  // a later find does not move the first
  EXPECT_EQ(s.firstFrame, 102);
  EXPECT_EQ(s.nan, 3);
}

// The peak is that of the magnitudes at the ends of the float range too, and
// a NaN anywhere in a block leaves the peak of the rest.
TEST(SampleStats, PeakIsTheLargestMagnitudeWhateverTheValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float maxf = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    std::vector<float> samples;
    double peak;
  } cases[] = {
      {"negative largest", {0.5f, -0.75f, 0.25f}, 0.75},
      {"full range", {-maxf, 1.0f}, static_cast<double>(maxf)},
      {"subnormals only", {tiny, -2.0f * tiny}, 2.0 * static_cast<double>(tiny)},
      {"zeros of both signs", {0.0f, -0.0f}, 0.0},
      {"a NaN at the end", {0.5f, -0.625f, nan}, 0.625},
      {"a NaN first", {nan, 0.5f, -0.625f}, 0.625},
  };
  for (const auto& c : cases) {
    SampleStats s;
    s.Scan(c.samples.data(), static_cast<int64_t>(c.samples.size()), 1, 0);
    EXPECT_EQ(s.peak, c.peak) << c.name;
  }
}

// ------------------------------------------------------ the sink's buffer

// What libsndfile does to a sink (blocks written, the header rewritten at the
// start, positions asked for) ends in the file as it would unbuffered, across
// the buffer's edges; a model string says what the file must hold.
TEST(FdSink, BufferedWritesLandWhereTheyWereWritten) {
  enum Kind { kWrite, kSeekSet, kSeekCur, kSeekEnd };
  struct Op {
    Kind kind;
    int64_t value;  // bytes to write, or the offset
  };
  constexpr int64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::vector<Op> ops;
  } const cases[] = {
      {"blocks across the buffer's end", {{kWrite, 44}, {kWrite, 32768}, {kWrite, kMiB - 44}, {kWrite, 7}}},
      {"one write larger than the buffer", {{kWrite, 3 * kMiB + 5}, {kWrite, 3}}},
      {"the header rewritten, then the end",
       {{kWrite, 60}, {kWrite, 2 * kMiB}, {kSeekSet, 0}, {kWrite, 44}, {kSeekEnd, 0}, {kWrite, 10}}},
      {"a seek from the current position", {{kWrite, 10}, {kSeekCur, -4}, {kWrite, 2}, {kSeekCur, 1}, {kWrite, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/trieq-sink-XXXXXX";
    FdSink sink;
    sink.fd = mkstemp(name);
    ASSERT_GE(sink.fd, 0) << std::strerror(errno);
    unlink(name);
    SF_VIRTUAL_IO io = FdSinkIo();
    std::string model;
    size_t at = 0;
    uint8_t next = 1;
    for (const Op& op : c.ops) {
      if (op.kind == kWrite) {
        std::string bytes(static_cast<size_t>(op.value), '\0');
        for (char& b : bytes) b = static_cast<char>(next++);
        ASSERT_EQ(io.write(bytes.data(), op.value, &sink), op.value);
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
        model.replace(at, bytes.size(), bytes);
        at += bytes.size();
      } else {
        const int whence = op.kind == kSeekSet ? SEEK_SET : op.kind == kSeekCur ? SEEK_CUR : SEEK_END;
        const int64_t from = op.kind == kSeekSet ? 0 : op.kind == kSeekCur ? static_cast<int64_t>(at)
                                                                           : static_cast<int64_t>(model.size());
        at = static_cast<size_t>(from + op.value);
        EXPECT_EQ(io.seek(op.value, whence, &sink), static_cast<sf_count_t>(at));
      }
      EXPECT_EQ(io.tell(&sink), static_cast<sf_count_t>(at));
    }
    // (The length hands the buffer over; asked after every step, it would
    // leave no step with bytes pending.)
    EXPECT_EQ(io.get_filelen(&sink), static_cast<sf_count_t>(model.size()));
    ASSERT_TRUE(FlushSink(sink));
    std::string file(model.size() + 1, '\0');
    const ssize_t got = pread(sink.fd, file.data(), file.size(), 0);
    close(sink.fd);
    ASSERT_EQ(got, static_cast<ssize_t>(model.size()));
    file.resize(static_cast<size_t>(got));
    EXPECT_TRUE(file == model);
  }
}

// ------------------------------------------------------ a failing device

// Every encoder's writes reach the sink, which keeps the system's error even
// where the encoder would drop it: /dev/full fails every write with ENOSPC.
TEST(FdSink, KeepsTheFailureOfEveryEncoder) {
  struct Case {
    const char* name;
    int format;
    int rate;
  } const cases[] = {
      {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
      {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100},
      {"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
      {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
  };
  std::vector<float> noise(2 * 48000);
  uint32_t x = 1;
  for (float& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(x)) / 4294967296.0f;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FdSink sink;
    sink.fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(sink.fd, 0) << std::strerror(errno);
    SF_VIRTUAL_IO io = FdSinkIo();
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (file != nullptr) {
      sf_writef_float(file, noise.data(), static_cast<sf_count_t>(noise.size()));
      sf_close(file);
    }
    FlushSink(sink);
    close(sink.fd);
    EXPECT_EQ(sink.error, ENOSPC) << std::strerror(sink.error);
  }
}


}  // namespace
}  // namespace trieq_cli
