// The check of each band's realised response against what was typed, called
// directly: the figures it measures, where it says a band departs, the limit
// it gives, and the design frequency --heard chooses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/errors.h"
#include "equaliser/band_shape.h"

namespace trieq_cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(BandShape, MeasuresTheDesignsOwnFigures) {
  // The designs' documented responses at 1 kHz, 44100 Hz, +6 dB: the peak's
  // extreme at atan(w0 T / 2) / (pi T), the shelves' overshoot.
  struct Case {
    BandKind kind;
    double extremeHz, extremeDb, hzTolerance, dbTolerance;
  };
  const Case cases[] = {
      {BandKind::kPeak, 996.6355, 6.0, 0.01, 1e-6},
      {BandKind::kHighShelf, 2008.0, 6.95, 10.0, 0.01},
      {BandKind::kLowShelf, 493.0, 6.52, 5.0, 0.01},
  };
  for (const Case& c : cases) {
    const BandShape s = MeasureShape(c.kind, 6, 2, 1000.0, 1000.0, 44100.0);
    ASSERT_TRUE(s.designed);
    EXPECT_NEAR(s.extremeHz, c.extremeHz, c.hzTolerance) << BandName(c.kind);
    EXPECT_NEAR(s.extremeDb, c.extremeDb, c.dbTolerance) << BandName(c.kind);
    EXPECT_EQ(s.oppositeDb, 0.0) << BandName(c.kind);
  }
  // The high shelf's +6 dB passes its half gain, +3 dB, next to the image of
  // its band frequency (2.990 dB at 996.6 Hz, 3.018 dB at 1000 Hz).
  const BandShape high = MeasureShape(BandKind::kHighShelf, 6, 2, 1000.0, 1000.0, 44100.0);
  EXPECT_GT(high.placeHz, 996.6);
  EXPECT_LT(high.placeHz, 1000.0);
  EXPECT_NEAR(high.atTypedDb, 3.018, 0.001);
  // A cut mirrors a boost.
  const BandShape cut = MeasureShape(BandKind::kHighShelf, -6, 2, 1000.0, 1000.0, 44100.0);
  EXPECT_NEAR(cut.extremeDb, -high.extremeDb, 1e-9);
  EXPECT_NEAR(cut.placeHz, high.placeHz, 1e-6);
}

TEST(BandShape, FindsWhereABandDegenerates) {
  // Settings the designs accept that turn into something else, with the
  // figures of their real response.
  struct Case {
    BandKind kind;
    int gain, q;
    double freq, rate;
    double figureHz, figureDb;  // the opposite excursion, or the peak's extreme
  };
  const Case cases[] = {
      {BandKind::kHighShelf, 12, 2, 20000, 44100, 7103, -14.72},
      {BandKind::kHighShelf, -12, 2, 22000, 48000, 7803, 25.19},
      {BandKind::kHighShelf, -24, 2, 14000, 48000, 3450, 17.20},
      {BandKind::kPeak, -12, 18, 8000, 44100, 6709, -12.00},
  };
  for (const Case& c : cases) {
    const BandShape s = MeasureShape(c.kind, c.gain, c.q, c.freq, c.freq, c.rate);
    const bool peak = c.kind == BandKind::kPeak;
    EXPECT_NEAR(peak ? s.extremeHz : s.oppositeHz, c.figureHz, 2.0) << c.freq;
    EXPECT_NEAR(peak ? s.extremeDb : s.oppositeDb, c.figureDb, 0.01) << c.freq;
    const std::string words =
        ShapeDeparture(c.kind, c.gain, c.q, c.freq, c.freq, c.rate, FrequencyMeaning::kDesign);
    EXPECT_FALSE(words.empty()) << c.freq;
  }
  const BandShape peak = MeasureShape(BandKind::kPeak, -12, 18, 8000, 8000, 44100);
  EXPECT_NEAR(peak.atTypedDb, -0.58, 0.005);
}

TEST(BandShape, LeavesBandsWellBelowTheRateAlone) {
  struct Case {
    BandKind kind;
    int gain, q;
    double freq;
  };
  const Case cases[] = {
      {BandKind::kLowShelf, 24, 2, 100},   {BandKind::kLowShelf, -1, 2, 30},
      {BandKind::kHighShelf, 3, 2, 1000},  {BandKind::kHighShelf, -24, 2, 2000},
      {BandKind::kPeak, 6, 1, 1000},       {BandKind::kPeak, -24, 18, 1500},
      {BandKind::kPeak, 1, 18, 40},
  };
  for (const Case& c : cases) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      EXPECT_EQ(ShapeDeparture(c.kind, c.gain, c.q, c.freq, c.freq, rate,
                               FrequencyMeaning::kDesign),
                "")
          << BandName(c.kind) << " " << c.freq << " " << c.gain << " at " << rate;
    }
  }
}

TEST(BandShape, TheLimitIsWhereTheChecksChange) {
  // The peak's extreme lies at R / pi * atan(atan(pi F / R)) (the warping,
  // then the bilinear transform's image): for sharpness 2 its limit is
  // where that is 2 % below F, found here from the formula alone.
  const double rate = 44100.0;
  double lo = 100.0;
  double hi = 20000.0;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    const double extreme = rate / kPi * std::atan(std::atan(kPi * mid / rate));
    (extreme / mid > 0.98 ? lo : hi) = mid;
  }
  EXPECT_NEAR(ShapeLimitHz(BandKind::kPeak, 6, 2, rate), lo, lo * 2e-3);
  // Every limit scales with the rate, and the band departs just above it.
  for (BandKind kind : kAllBands) {
    const double limit = ShapeLimitHz(kind, 12, 2, 48000.0);
    EXPECT_NEAR(ShapeLimitHz(kind, 12, 2, 96000.0), 2.0 * limit, limit * 1e-4) << BandName(kind);
    EXPECT_EQ(ShapeDeparture(kind, 12, 2, limit * 0.999, limit * 0.999, 48000.0,
                             FrequencyMeaning::kDesign),
              "")
        << BandName(kind);
    // A band that holds up to half the rate has nothing above to depart.
    if (limit < 24000.0) {
      EXPECT_NE(ShapeDeparture(kind, 12, 2, limit * 1.001, limit * 1.001, 48000.0,
                               FrequencyMeaning::kDesign),
                "")
          << BandName(kind);
    }
  }
  // A 12 dB low shelf holds to half the rate; 24 dB, and the high shelf, do not.
  EXPECT_EQ(ShapeLimitHz(BandKind::kLowShelf, 12, 2, 48000.0), 24000.0);
  EXPECT_LT(ShapeLimitHz(BandKind::kLowShelf, 24, 2, 48000.0), 24000.0);
  EXPECT_LT(ShapeLimitHz(BandKind::kHighShelf, 12, 2, 48000.0), 24000.0);
}

TEST(BandShape, HeardChoosesTheDesignFrequencyThatPutsThePlaceThere) {
  struct Case {
    BandKind kind;
    int gain;
    double heard, rate;
  };
  const Case cases[] = {
      {BandKind::kPeak, -12, 8000, 44100},   {BandKind::kPeak, 6, 12000, 44100},
      {BandKind::kPeak, 3, 50, 48000},       {BandKind::kHighShelf, 6, 8000, 44100},
      {BandKind::kHighShelf, -12, 3000, 48000}, {BandKind::kLowShelf, 6, 100, 44100},
      {BandKind::kLowShelf, -24, 2000, 96000},
  };
  for (const Case& c : cases) {
    float library = 0.0f;
    double highest = 0.0;
    ASSERT_TRUE(FrequencyForHeard(c.kind, c.gain, 18, c.heard, c.rate, &library, &highest))
        << BandName(c.kind) << " " << c.heard;
    const BandShape s = MeasureShape(c.kind, c.gain, 18, library, c.heard, c.rate);
    EXPECT_NEAR(s.placeHz / c.heard, 1.0, 1e-3) << BandName(c.kind) << " " << c.heard;
    EXPECT_GE(highest, c.heard * 0.999);
  }
  // Beyond 0.3195 of the rate no design frequency reaches: the highest is
  // just below atan(pi / 2) / pi of it.
  float library = 0.0f;
  double highest = 0.0;
  EXPECT_FALSE(FrequencyForHeard(BandKind::kPeak, 6, 2, 15000, 44100, &library, &highest));
  EXPECT_NEAR(highest, 44100 * std::atan(kPi / 2) / kPi, 2.0);
  EXPECT_FALSE(FrequencyForHeard(BandKind::kHighShelf, 24, 2, 20000, 44100, &library, &highest));
  EXPECT_LT(highest, 20000);
}

TEST(BandShape, RealiseBandsWarnsMovesAndRefuses) {
  EqSettings eq;
  eq.peak = {true, 8000.0f, -12, 18, "8k:-12:18"};
  eq.lowShelf = {true, 100.0f, 6, 2, "100:6"};
  RealisedBands r = RealiseBands(eq, 44100, 0, FrequencyMeaning::kDesign);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("--peak 8k:-12:18 does not keep its shape at 44100 Hz: its "
                                "extreme is -12.00 dB at 6709 Hz, 16.1 % below 8000 Hz; -0.58 dB "
                                "at 8000 Hz, not -12.00 dB; it keeps its shape up to 1979 Hz",
                                0),
            0u)
      << r.warnings[0];
  EXPECT_EQ(r.labels[BandIndex(BandKind::kPeak)],
            "peak 8 kHz -12 dB q 18, extreme -12.00 dB at 6709 Hz");
  EXPECT_EQ(r.labels[BandIndex(BandKind::kLowShelf)], "low shelf 100 Hz +6 dB");
  EXPECT_EQ(r.library.peak.freq, 8000.0f);

  r = RealiseBands(eq, 44100, 0, FrequencyMeaning::kHeard);
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_GT(r.library.peak.freq, 8000.0f);
  EXPECT_LT(r.library.lowShelf.freq, 100.0f);

  // A sweep past a band's limit: one warning for the band, from where.
  EqSettings swept = eq;
  swept.lowShelf = Band();
  swept.peak.q = 2;
  swept.sweep = Sweep{200.0, 8000.0, SweepShape::kLog, "200:8k"};
  r = RealiseBands(swept, 44100, 44100 * 10, FrequencyMeaning::kDesign);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("--sweep 200:8k moves --peak 8k:-12:18 past where it keeps its "
                               "shape at 44100 Hz (up to 2472 Hz): from 24"),
            std::string::npos)
      << r.warnings[0];
  swept.sweep->to = 2000.0;
  EXPECT_TRUE(RealiseBands(swept, 44100, 44100 * 10, FrequencyMeaning::kDesign).warnings.empty());
  EXPECT_THROW(RealiseBands(swept, 44100, 44100, FrequencyMeaning::kHeard), UsageError);
  EXPECT_EQ(SweepMoves(swept),
            "--sweep 200:8k moves the peak from 200 Hz to 2 kHz; the frequencies typed (8 kHz) "
            "are not used");

  EqSettings far;
  far.peak = {true, 16000.0f, 6, 2, "16k:6:2"};
  try {
    RealiseBands(far, 44100, 0, FrequencyMeaning::kHeard);
    ADD_FAILURE() << "16 kHz heard at 44100 Hz accepted";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--peak 16k:6:2 --heard: the peak's extreme cannot reach 16000 Hz at "
                           "a sample rate of 44100 Hz; the highest it reaches is 14091 Hz");
  }
}

}  // namespace
}  // namespace trieq_cli
