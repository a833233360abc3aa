// The rules of equaliser/ called directly: the band options, the sweep and
// the design checks at a rate.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"
#include "equaliser/design_checks.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"

namespace trieq_cli {
namespace {

// The next float above v.
float Up(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }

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
      {"1.5k", 1500.0}, {"1.5kHz", 1500.0}, {"100Hz", 100.0}, {"100HZ", 100.0}, {"1khz", 1000.0},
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
      {"1Hzk", "not a number"},  {"1kHzHz", "not a number"}, {"1 kHz", "not a number"},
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
      // dB may follow the number, in any case, as it may after --gain.
      {"6dB", 6, nullptr},           {"-3db", -3, nullptr},        {"+12DB", 12, nullptr},
      {"0Db", 0, nullptr},           {"25dB", 0, "gain 25 dB is out of range"},
      {"2.5dB", 0, "gain 2.5 dB is not a whole number"},           {"dB", 0, "not a number"},
      {"6 dB", 0, "not a number"},   {"6dBdB", 0, "not a number"}, {"6d", 0, "not a number"},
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
      {"0Hz", 44100, 0.0},        {"0k", 44100, 0.0},         {"0kHz", 44100, 0.0},
      {"2.5kHz", 44100, 2500.0},  {"0Hzk", 44100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.rate));
    if (c.expected >= 0) {
      EXPECT_EQ(ParseAtFrequency(c.text, c.rate), c.expected);
    } else {
      EXPECT_THROW(ParseAtFrequency(c.text, c.rate), UsageError);
    }
  }
  // Half the rate is written as every frequency of the program's messages are.
  try {
    ParseAtFrequency("30k", 44100);
    ADD_FAILURE() << "accepted 30k";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "--at 30k: out of range; accepted: 0 Hz up to half the sample rate (22050 Hz)");
  }
}

// One rule for the units wherever an option takes a frequency or a gain: the
// same value with or without its unit, in any case.
TEST(Options, EveryOptionTakesItsUnitsAlike) {
  struct Case {
    const char* plain;
    const char* withUnit;
  };
  for (const Case& c : {Case{"1000", "1kHz"}, Case{"1500", "1.5k"}, Case{"100", "100Hz"},
                        Case{"100", "100hz"}, Case{"2000", "2K"}}) {
    SCOPED_TRACE(c.withUnit);
    const std::string p(c.plain);
    const std::string u(c.withUnit);
    for (BandKind kind : kAllBands) {
      const std::string tail = kind == BandKind::kPeak ? ":3:2" : ":3";
      EXPECT_EQ(ParseBand(kind, u + tail).freq, ParseBand(kind, p + tail).freq);
    }
    EXPECT_EQ(ParseSweep(u + ":" + u).from, ParseSweep(p + ":" + p).from);
    EXPECT_EQ(ParseSweep(u + ":" + u).to, ParseSweep(p + ":" + p).to);
    EXPECT_EQ(ParseAtFrequency(u, 44100), ParseAtFrequency(p, 44100));
  }
  for (const char* rate : {"44.1k", "44.1kHz", "44.1KHZ", "44100Hz", "44100hz"}) {
    EXPECT_EQ(ParseRate(rate), 44100u) << rate;
  }
  for (const char* db : {"-6dB", "-6db", "-6DB", "-6Db"}) {
    EXPECT_EQ(ParseOutputGain(db), -6.0) << db;
    EXPECT_EQ(ParseBand(BandKind::kLowShelf, std::string("100:") + (db + 1)).gain, 6) << db;
  }
  EXPECT_EQ(ParseSweep("100:1k:LOG").shape, SweepShape::kLog);
  EXPECT_EQ(ParseSweep("100:1k:Lin").shape, SweepShape::kLin);
}

}  // namespace
}  // namespace trieq_cli
