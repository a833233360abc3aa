// The measurements behind the settings table, checked against what the
// designs fix by construction (where the bilinear transform puts the warped
// frequencies, and the magnitude there) and against the low shelf's worked
// example; and the mirror symmetry of cuts that lets the table say ±.
#include <gtest/gtest.h>

#include <cmath>

#include "band_response.h"

namespace {

using namespace trieq_tools;

constexpr double kPi = 3.14159265358979323846;

// The designs' warping of a frequency in Hz to rad/s, with their constant.
double Warp(double hz, double rate) {
  const double t = 1.0 / rate;
  return (std::atan(((hz * 6.28318530718) * t) * 0.5) / t) * 2.0;
}

// Where the bilinear transform shows an analog frequency (rad/s), in Hz.
double Image(double w, double rate) {
  const double t = 1.0 / rate;
  return std::atan(w * t / 2.0) / (kPi * t);
}

BandResponse Measured(BandKind kind, float freq, int gain, int sharpness, uint32_t rate) {
  BandSetting band;
  band.kind = kind;
  band.freq = freq;
  band.gainDb = gain;
  band.sharpness = sharpness;
  BandResponse r;
  EXPECT_TRUE(r.Measure(band, rate));
  return r;
}

// From 4 dB up the bell passes G / sqrt(2), 3.0103 dB below its top, at the
// warped lower band edge fl = f / sqrt(1/q + 1) and, by the prototype's
// symmetry, at w0^2 / wl above the centre; its top is the set gain, at the
// image of w0. (At 44100 Hz and 1 kHz the lower edges of sharpness 1, 2 and
// 18 are 705.9140, 814.6618 and 970.2252 Hz.)
TEST(BellWidthTest, EdgesThreeDbBelowTheTopLieWhereTheDesignPutsThem) {
  struct Case {
    int gain;
    int q;
    float freq;
    uint32_t rate;
  };
  const Case cases[] = {
      {4, 1, 1000.0f, 44100}, {6, 2, 1000.0f, 44100}, {12, 18, 1000.0f, 44100},
      {-24, 2, 1000.0f, 48000}, {24, 18, 250.0f, 48000}, {-9, 10, 6000.0f, 96000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gain << " dB, sharpness " << c.q << ", " << c.freq
                                      << " Hz at " << c.rate << " Hz");
    const double w0 = Warp(c.freq, c.rate);
    const double wl = Warp(c.freq / std::sqrt(1.0 / c.q + 1.0), c.rate);
    const double centre = Image(w0, c.rate);
    const double low = Image(wl, c.rate);
    const double high = Image(w0 * w0 / wl, c.rate);

    const BandResponse r = Measured(BandKind::kPeak, c.freq, c.gain, c.q, c.rate);
    BellWidth w;
    ASSERT_TRUE(MeasureBell(r, BellEdge::kThreeDbFromTop, &w));
    EXPECT_NEAR(w.centreDb, c.gain, 1e-3);
    EXPECT_NEAR(w.centreHz, centre, 1e-4 * centre);
    // Within the rounding noise of the single-precision filter history.
    EXPECT_NEAR(w.lowHz, low, 1e-5 * low);
    EXPECT_NEAR(w.highHz, high, 1e-5 * high);
    EXPECT_NEAR(w.Octaves(), std::log2(high / low), 1e-4);
  }
}

// A bell less than 3.0103 dB high has no edges 3 dB below its top; its
// half-gain edges it has.
TEST(BellWidthTest, SmallBellsHaveOnlyHalfGainEdges) {
  for (int gain : {1, -2, 3}) {
    SCOPED_TRACE(gain);
    const BandResponse r = Measured(BandKind::kPeak, 1000.0f, gain, 4, 48000);
    BellWidth w;
    EXPECT_FALSE(MeasureBell(r, BellEdge::kThreeDbFromTop, &w));
    ASSERT_TRUE(MeasureBell(r, BellEdge::kHalfGain, &w));
    EXPECT_NEAR(w.centreDb, gain, 1e-3);
    EXPECT_NEAR(r.Db(w.lowHz), w.centreDb / 2.0, 1e-9);
    EXPECT_NEAR(r.Db(w.highHz), w.centreDb / 2.0, 1e-9);
    EXPECT_LT(w.lowHz, w.centreHz);
    EXPECT_GT(w.highHz, w.centreHz);
  }
}

// A cut is the reciprocal of the boost of the same size, so its widths,
// half-gain points and overshoots are the boost's, mirrored in dB, up to the
// rounding noise of the single-precision filter history (largest for the
// shelves at low frequencies: some 0.005 dB and 0.2 % at 100 Hz).
TEST(MirrorTest, CutsMeasureAsTheirBoosts) {
  for (int gain : {3, 6, 12, 24}) {
    for (int q : {1, 7, 18}) {
      SCOPED_TRACE(::testing::Message() << "peak " << gain << " dB, sharpness " << q);
      BellWidth up;
      BellWidth down;
      ASSERT_TRUE(MeasureBell(Measured(BandKind::kPeak, 1000.0f, gain, q, 48000),
                              BellEdge::kHalfGain, &up));
      ASSERT_TRUE(MeasureBell(Measured(BandKind::kPeak, 1000.0f, -gain, q, 48000),
                              BellEdge::kHalfGain, &down));
      EXPECT_NEAR(down.centreDb, -up.centreDb, 1e-3);
      EXPECT_NEAR(down.Q(), up.Q(), 1e-3 * up.Q());
    }
    for (BandKind kind : {BandKind::kLowShelf, BandKind::kHighShelf}) {
      for (float freq : {100.0f, 8000.0f}) {
        SCOPED_TRACE(::testing::Message() << (kind == BandKind::kLowShelf ? "low" : "high")
                                          << " shelf " << freq << " Hz " << gain << " dB");
        const ShelfTransition up = MeasureShelf(Measured(kind, freq, gain, 0, 48000), kind);
        const ShelfTransition down = MeasureShelf(Measured(kind, freq, -gain, 0, 48000), kind);
        EXPECT_EQ(up.halfCrossings, 1);
        EXPECT_EQ(down.halfCrossings, 1);
        EXPECT_NEAR(down.plateauDb, -up.plateauDb, 0.01);
        EXPECT_NEAR(down.halfHz, up.halfHz, 5e-3 * up.halfHz);
        EXPECT_NEAR(down.overshootDb, up.overshootDb, 0.01);
        EXPECT_NEAR(down.undershootDb, up.undershootDb, 0.01);
      }
    }
  }
}

// The low shelf's worked example, 44100 Hz, 1 kHz, +6 dB: 6.000 dB at the
// image of wc (798.274 Hz), 5.306 dB at the image of wb (996.636 Hz), and a
// maximum of about 6.52 dB near 493 Hz; 6 dB at 0 Hz, 0 dB at half the rate.
TEST(ShelfTransitionTest, LowShelfWorkedExample) {
  const BandResponse r = Measured(BandKind::kLowShelf, 1000.0f, 6, 0, 44100);
  EXPECT_NEAR(r.Db(798.274), 6.000, 5e-4);
  EXPECT_NEAR(r.Db(996.636), 5.306, 5e-4);
  EXPECT_NEAR(r.Db(22050.0), 0.0, 1e-4);
  const ShelfTransition t = MeasureShelf(r, BandKind::kLowShelf);
  EXPECT_NEAR(t.plateauDb, 6.0, 1e-3);
  EXPECT_NEAR(t.plateauDb + t.overshootDb, 6.52, 5e-3);
  EXPECT_NEAR(t.overshootHz, 493.0, 1.0);
  EXPECT_EQ(t.undershootDb, 0.0);
  EXPECT_EQ(t.halfCrossings, 1);
  EXPECT_NEAR(r.Db(t.halfHz), 3.0, 1e-6);
  EXPECT_GT(t.halfHz, 996.636);
}

// The high shelf fixes its gain at two points: 3.0103 dB below the full gain
// at the image of wb (from 4 dB up; 0 dB for ±1 to ±3 dB, where it first dips
// below 0 dB) and the full gain at the image of wc, the warped 1.43 × freq;
// above that it rises beyond the full gain and comes back.
TEST(ShelfTransitionTest, HighShelfPassesItsDesignPoints) {
  const uint32_t rate = 44100;
  for (int gain : {2, 3, 4, 6, 12, -6, -24}) {
    SCOPED_TRACE(gain);
    const double wb = Image(Warp(1000.0, rate), rate);
    const double wc = Image(Warp(1.43 * 1000.0, rate), rate);
    const BandResponse r = Measured(BandKind::kHighShelf, 1000.0f, gain, 0, rate);
    const bool small = std::abs(gain) <= 3;
    const double atWb = small ? 0.0 : gain - (gain > 0 ? 1 : -1) * 10.0 * std::log10(2.0);
    EXPECT_NEAR(r.Db(wb), atWb, 1e-3);
    EXPECT_NEAR(r.Db(wc), gain, 1e-3);

    const ShelfTransition t = MeasureShelf(r, BandKind::kHighShelf);
    EXPECT_NEAR(t.plateauDb, gain, 1e-3);
    EXPECT_GT(t.overshootDb, 0.1);
    EXPECT_GT(t.overshootHz, wc);
    if (small) {
      EXPECT_GT(t.undershootDb, 0.05);
      EXPECT_LT(t.undershootHz, wb);
    }
    EXPECT_EQ(t.halfCrossings, 1);
  }
}

}  // namespace
