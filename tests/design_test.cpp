// Band designs: worked coefficient tables, the intermediate quantities, the
// shared procedure's normalisation and refusals, and a sweep over the whole
// range of settings.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "design/band_design.h"
#include "design/bands.h"
#include "engine/channel_eq.h"

namespace trieq {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Band { kLowShelf, kHighShelf, kPeak };

const char* Name(Band b) {
  switch (b) {
    case Band::kLowShelf: return "low shelf";
    case Band::kHighShelf: return "high shelf";
    case Band::kPeak: return "peak";
  }
  return "?";
}

struct EqDeleter {
  void operator()(ChannelEq* eq) const { ChannelEq::Destroy(eq); }
};
using EqPtr = std::unique_ptr<ChannelEq, EqDeleter>;

EqPtr MakeEq(double rate) {
  EqPtr eq(ChannelEq::Create(rate));
  EXPECT_NE(eq, nullptr);
  return eq;
}

int32_t Design(ChannelEq& eq, Band band, double gainDb, double freq, double q = 2.0) {
  switch (band) {
    case Band::kLowShelf: return eq.DesignLowShelf(gainDb, freq);
    case Band::kHighShelf: return eq.DesignHighShelf(gainDb, freq);
    case Band::kPeak: return eq.DesignPeak(gainDb, freq, q);
  }
  return 99;
}

IirSection& SectionOf(ChannelEq& eq, Band band) {
  switch (band) {
    case Band::kLowShelf: return eq.LowShelf();
    case Band::kHighShelf: return eq.HighShelf();
    case Band::kPeak: return eq.Peak();
  }
  return eq.Peak();
}

// b0, b1, b2, a1, a2 as loaded.
struct Coeffs {
  double c[5];
  static Coeffs Of(const IirSection& s) {
    return {{s.NumCoeffs()[0], s.NumCoeffs()[1], s.NumCoeffs()[2], s.DenCoeffs()[0],
             s.DenCoeffs()[1]}};
  }
  bool SameBits(const Coeffs& o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

// Magnitude of the loaded section at f Hz.
double MagnitudeAt(const IirSection& s, double f, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  const std::complex<double> z2 = z1 * z1;
  const double* b = s.NumCoeffs();
  const double* a = s.DenCoeffs();
  return std::abs(b[0] + b[1] * z1 + b[2] * z2) / std::abs(1.0 + a[0] * z1 + a[1] * z2);
}
double DbAt(const IirSection& s, double f, double rate) {
  return 20.0 * std::log10(MagnitudeAt(s, f, rate));
}

// Largest pole radius of 1 + a1 z^-1 + a2 z^-2.
double PoleRadius(const IirSection& s) {
  const double a1 = s.DenCoeffs()[0];
  const double a2 = s.DenCoeffs()[1];
  const std::complex<double> d = std::sqrt(std::complex<double>(a1 * a1 - 4.0 * a2, 0.0));
  return std::max(std::abs((-a1 + d) / 2.0), std::abs((-a1 - d) / 2.0));
}

void ExpectRel(double actual, double expected, double tol, const char* what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * tol) << what;
}

// Coefficient tables at 44100 Hz, 1000 Hz, given to ten significant digits.
struct Row {
  Band band;
  double gainDb;
  double q;
  double b0, b1, b2, a1, a2;
};
const Row kRows[] = {
    {Band::kHighShelf, +6, 0, 1.962143055, -3.566471173, 1.641363880, -1.778232865, 0.8152686277},
    {Band::kHighShelf, -6, 0, 0.5096468360, -0.9062707535, 0.4154990766, -1.817640749, 0.8365159080},
    {Band::kHighShelf, +2, 0, 1.252886544, -2.306377654, 1.091565584, -1.828105468, 0.8661799417},
    {Band::kHighShelf, +3, 0, 1.400333302, -2.590121184, 1.227862356, -1.828105468, 0.8661799417},
    {Band::kHighShelf, +4, 0, 1.567009702, -2.872042453, 1.342630140, -1.805198759, 0.8427961478},
    {Band::kHighShelf, -3, 0, 0.7141157030, -1.305478822, 0.6185526979, -1.849646210, 0.8768357897},
    {Band::kLowShelf, +6, 0, 1.078874354, -1.813363798, 0.7580940021, -1.819250925, 0.8310812288},
    {Band::kLowShelf, -6, 0, 0.9268919926, -1.686249115, 0.7703225362, -1.680792384, 0.7026712602},
    {Band::kLowShelf, +2, 0, 1.024504089, -1.797603010, 0.7878275681, -1.799117644, 0.8108170234},
    {Band::kPeak, +6, 2, 1.019821701, -1.940439629, 0.940346185, -1.940439629, 0.960167886},
    {Band::kPeak, -6, 2, 0.9805635623, -1.902724395, 0.9415056427, -1.902724395, 0.922069205},
    {Band::kPeak, +4, 2, 1.00750831, -1.954455125, 0.9668175658, -1.954455125, 0.974325876},
    {Band::kPeak, +3, 2, 1.010314176, -1.930370541, 0.9396822507, -1.930370541, 0.9499964265},
    {Band::kPeak, +2.5, 2, 1.010608737, -1.916894602, 0.9257747427, -1.916894602, 0.9363834793},
    {Band::kPeak, +2, 2, 1.012376434, -1.885234555, 0.8920251133, -1.885234555, 0.9044015476},
    {Band::kPeak, +1, 2, 1.006871997, -1.868365857, 0.88048935, -1.868365857, 0.8873613472},
    {Band::kPeak, -1, 2, 0.9931749049, -1.855614082, 0.8813050216, -1.855614082, 0.8744799264},
    {Band::kPeak, +24, 2, 1.414156186, -1.924649655, 0.5300611913, -1.924649655, 0.944217377},
    {Band::kPeak, -24, 2, 0.7071354707, -1.36098804, 0.6676895993, -1.36098804, 0.37482507},
    {Band::kPeak, +6, 1, 1.033848022, -1.912537131, 0.8981336849, -1.912537131, 0.9319817068},
    {Band::kPeak, +6, 18, 1.00267035, -1.974558735, 0.991963528, -1.974558735, 0.9946338777},
};

TEST(Designs, CoefficientTables) {
  EqPtr eq = MakeEq(44100.0);
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << Name(r.band) << " " << r.gainDb << " dB q " << r.q);
    ASSERT_EQ(Design(*eq, r.band, r.gainDb, 1000.0, r.q), kDesignOk);
    const Coeffs got = Coeffs::Of(SectionOf(*eq, r.band));
    const double want[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
    // Ten significant digits: within 1e-9 relative, allowing the table's rounding.
    for (int i = 0; i < 5; ++i) ExpectRel(got.c[i], want[i], 1e-9, "coefficient");
    if (r.band == Band::kPeak) EXPECT_EQ(got.c[1], got.c[3]) << "b1 is a1 exactly";
  }
}

// Responses the designs promise (dB, to the digits the promise is given).
TEST(Designs, ResponsesAtKeyFrequencies) {
  struct Point {
    Band band;
    double gainDb, q, hz, db, tol;
  };
  const Point points[] = {
      {Band::kHighShelf, +6, 0, 0.0, 0.0, 1e-9},
      {Band::kHighShelf, +6, 0, 22050.0, 6.0, 1e-6},
      {Band::kHighShelf, +6, 0, 996.636, 2.990, 5e-4},
      {Band::kHighShelf, +6, 0, 1000.0, 3.018, 5e-4},
      {Band::kHighShelf, +6, 0, 1420.218, 6.000, 5e-4},
      {Band::kHighShelf, -6, 0, 1420.218, -6.000, 5e-4},
      {Band::kHighShelf, +2, 0, 996.636, 0.0, 5e-4},
      {Band::kHighShelf, +2, 0, 1420.218, 2.000, 5e-4},
      {Band::kHighShelf, +2, 0, 22050.0, 2.0, 1e-6},
      {Band::kLowShelf, +6, 0, 0.0, 6.0, 1e-6},
      {Band::kLowShelf, +6, 0, 22050.0, 0.0, 1e-9},
      {Band::kLowShelf, +6, 0, 798.274, 6.000, 5e-4},
      {Band::kLowShelf, +6, 0, 996.636, 5.306, 5e-4},
      {Band::kLowShelf, +6, 0, 1000.0, 5.294, 5e-4},
      {Band::kLowShelf, -6, 0, 798.274, -6.000, 5e-4},
      {Band::kPeak, +6, 2, 996.6355, 6.0, 5e-5},
      {Band::kPeak, +6, 2, 1000.0, 5.9982, 5e-5},
      {Band::kPeak, +6, 2, 814.6618, 20.0 * std::log10(1.410863513), 5e-5},
      {Band::kPeak, -6, 2, 996.6355, -6.0, 5e-5},
      {Band::kPeak, +24, 2, 996.6355, 24.0, 5e-5},
      {Band::kPeak, -24, 2, 1000.0, -23.9988, 5e-5},
      {Band::kPeak, +6, 1, 705.9140, 20.0 * std::log10(1.410863513), 5e-5},
      {Band::kPeak, +6, 18, 970.2252, 20.0 * std::log10(1.410863513), 5e-5},
      {Band::kPeak, +6, 18, 1000.0, 5.8991, 5e-5},
      {Band::kPeak, +6, 2, 20.0, 0.0004, 5e-5},
      {Band::kPeak, +6, 2, 10000.0, 0.0073, 5e-5},
      {Band::kPeak, +24, 2, 20.0, 0.0712, 5e-5},
      {Band::kPeak, +24, 2, 10000.0, 1.0803, 5e-5},
      {Band::kPeak, +6, 2, 0.0, 0.0, 1e-9},
      {Band::kPeak, +6, 2, 22050.0, 0.0, 1e-9},
  };
  EqPtr eq = MakeEq(44100.0);
  for (const Point& p : points) {
    ASSERT_EQ(Design(*eq, p.band, p.gainDb, 1000.0, p.q), kDesignOk);
    EXPECT_NEAR(DbAt(SectionOf(*eq, p.band), p.hz, 44100.0), p.db, p.tol)
        << Name(p.band) << " " << p.gainDb << " dB q " << p.q << " at " << p.hz << " Hz";
  }
}

TEST(Designs, PeakExtremeStaysBelowAThirdOfTheRateForAnyFrequency) {
  EqPtr eq = MakeEq(44100.0);
  const struct {
    double freq, extremeHz;
  } cases[] = {{22050.0, 11052.21}, {30000.0, 11900.04}};
  for (const auto& c : cases) {
    ASSERT_EQ(eq->DesignPeak(6.0, c.freq, 2.0), kDesignOk);
    // The bell's top is where the phase of the numerator's and denominator's
    // quadratics agree; find it as the maximum of the magnitude.
    double bestHz = 0.0, best = 0.0;
    for (double hz = 10000.0; hz < 14000.0; hz += 0.01) {
      const double m = MagnitudeAt(eq->Peak(), hz, 44100.0);
      if (m > best) best = m, bestHz = hz;
    }
    EXPECT_NEAR(bestHz, c.extremeHz, 0.05);
    EXPECT_NEAR(20.0 * std::log10(best), 6.0, 1e-6);
  }
}

// Intermediate quantities of the worked examples (44100 Hz, 1000 Hz), each
// given to about twelve significant digits.
BandPoint PointAt(double w1Hz, double w2Hz, double gainDb) {
  BandPoint p;
  p.samplePeriod = 1.0 / 44100.0;
  p.w1 = WarpFrequency(w1Hz, p.samplePeriod);
  p.w2 = WarpFrequency(w2Hz, p.samplePeriod);
  p.gain = std::pow(10.0, gainDb * 0.05);
  if (gainDb < 0.0) p.gain = 1.0 / p.gain;
  p.gainDb = gainDb;
  return p;
}

TEST(Designs, HighShelfIntermediates) {
  const BandPoint p = PointAt(1.43 * 1000.0, 1000.0, 6.0);
  ExpectRel(p.w1, 8954.06649767, 1e-11, "wc");
  ExpectRel(p.w2, 6272.58882856, 1e-11, "wb");
  ExpectRel(p.gain, 1.99526231497, 1e-11, "G");
  const ShelfPrototype s = HighShelfPrototype(p);
  ExpectRel(s.GB, 1.41086351316, 1e-11, "GB");
  ExpectRel(s.K, -2.0093522377, 1e-10, "K");
  ExpectRel(s.M, -1.94194748625e+16, 1e-11, "M");
  ExpectRel(s.P, 0.323345479651, 1e-11, "P");
  ExpectRel(s.Qp, 0.987413152402, 1e-11, "Qp");
  ExpectRel(s.Qz, 0.568634750654, 1e-11, "Qz");
  double num[3], den[3];
  ASSERT_EQ(HighShelfStep(p, num, den), kDesignOk);
  const double wantNum[3] = {4.90529494124, -8.91606397017, 4.10335725169};
  const double wantDen[3] = {2.49996804648, -4.44552534229, 2.03814551857};
  for (int i = 0; i < 3; ++i) {
    ExpectRel(num[i], wantNum[i], 1e-11, "N");
    ExpectRel(den[i], wantDen[i], 1e-11, "D");
  }
  // The cut computes the same six values; only the exchange differs.
  double cutNum[3], cutDen[3];
  ASSERT_EQ(HighShelfStep(PointAt(1.43 * 1000.0, 1000.0, -6.0), cutNum, cutDen), kDesignOk);
  for (int i = 0; i < 3; ++i) {
    ExpectRel(cutNum[i], num[i], 1e-15, "cut N");
    ExpectRel(cutDen[i], den[i], 1e-15, "cut D");
  }

  // Within +-3 dB the bandwidth gain is 1 and the poles do not depend on G.
  const ShelfPrototype two = HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, 2.0));
  EXPECT_EQ(two.GB, 1.0);
  ExpectRel(two.M, -1.36548858569e+15, 1e-11, "M +2");
  ExpectRel(two.P, 1.35120972938, 1e-11, "P +2");
  ExpectRel(two.Qp, 1.4012994919, 1e-10, "Qp +2");
  ExpectRel(two.Qz, 1.16241547193, 1e-11, "Qz +2");
  for (double g : {1.0, 3.0, -3.0}) {
    const ShelfPrototype s2 = HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, g));
    EXPECT_EQ(s2.GB, 1.0) << g;
    ExpectRel(s2.Qp, two.Qp, 1e-12, "shared Qp");
  }
  EXPECT_NE(HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, 4.0)).GB, 1.0);
}

TEST(Designs, LowShelfIntermediates) {
  const BandPoint p = PointAt(0.8 * 1000.0, 1000.0, 6.0);
  ExpectRel(p.w1, 5021.11691874, 1e-11, "wc");
  const ShelfPrototype s = LowShelfPrototype(p);
  ExpectRel(s.GB, 1.41086351316, 1e-11, "GB");
  ExpectRel(s.K, -17.8959169322, 1e-11, "K");
  ExpectRel(s.M, -1.88196506911e+16, 1e-11, "M");
  ExpectRel(s.P, 0.104918664767, 1e-11, "P");
  ExpectRel(s.Qp, 0.615114867272, 1e-11, "Qp");
  ExpectRel(s.Qz, 0.323911507618, 1e-11, "Qz");
  double num[3], den[3];
  ASSERT_EQ(LowShelfStep(p, num, den), kDesignOk);
  const double wantNum[3] = {0.942195595887, -1.58363518169, 0.662053766678};
  const double wantDen[3] = {0.873313553262, -1.58877648999, 0.72579450101};
  for (int i = 0; i < 3; ++i) {
    ExpectRel(num[i], wantNum[i], 1e-11, "N");
    ExpectRel(den[i], wantDen[i], 1e-11, "D");
  }
  const ShelfPrototype two = LowShelfPrototype(PointAt(0.8 * 1000.0, 1000.0, 2.0));
  ExpectRel(two.GB, 0.890194695688, 1e-11, "GB +2");
  ExpectRel(two.Qp, 0.543149071011, 1e-11, "Qp +2");
  ExpectRel(two.Qz, 0.43415611213, 1e-10, "Qz +2");
}

TEST(Designs, PeakIntermediates) {
  const double fl = 1000.0 / std::sqrt(1.0 / 2.0 + 1.0);
  ExpectRel(fl, 816.4965809, 1e-9, "fl");
  const BandPoint p = PointAt(1000.0, fl, 6.0);
  ExpectRel(p.w1, 6272.588829, 1e-9, "w0");
  ExpectRel(p.w2, 5124.425491, 1e-9, "wl");
  const PeakPrototype s = PeakBellPrototype(p);
  ExpectRel(s.GB, 1.410863513, 1e-9, "GB");
  ExpectRel(s.Qp, 3.482147285, 1e-9, "Qp");
  ExpectRel(s.Qz, 1.745207765, 1e-9, "Qz");
  double num[3], den[3];
  ASSERT_EQ(PeakStep(p, num, den), kDesignOk);
  const double wantNum[3] = {25.42179732, -48.37067392, 23.44065645};
  const double wantDen[3] = {24.92768814, -48.37067392, 23.93476563};
  for (int i = 0; i < 3; ++i) {
    ExpectRel(num[i], wantNum[i], 1e-9, "N");
    ExpectRel(den[i], wantDen[i], 1e-9, "D");
  }
  EXPECT_EQ(num[1], den[1]);

  // Bandwidth gain by whole-dB gain: 1.1 for +-1, 1.2 for +-2 and +-3, G/sqrt(2) from +-4.
  const struct {
    double gainDb, gb;
  } rule[] = {{1, 1.1}, {-1, 1.1}, {2, 1.2}, {-2, 1.2}, {3, 1.2}, {-3, 1.2},
              {4, 1.120688724}, {-4, 1.120688724}, {24, 11.20688724}, {-24, 11.20688724}};
  for (const auto& r : rule) {
    ExpectRel(PeakBellPrototype(PointAt(1000.0, fl, r.gainDb)).GB, r.gb, 1e-9, "GB rule");
  }
  // Ratios fl / freq for the ends of the sharpness range.
  for (const auto& c : {std::pair<double, double>{1, 0.7071067812}, {2, 0.8164965809},
                        {18, 0.9733285268}}) {
    ExpectRel(1.0 / std::sqrt(1.0 / c.first + 1.0), c.second, 1e-9, "fl / freq");
  }
}

TEST(Designs, WarpingUsesTheArcTangent) {
  const double T = 1.0 / 44100.0;
  EXPECT_NEAR(WarpFrequency(1000.0, T), 6272.589, 1e-3);
  EXPECT_NEAR(WarpFrequency(1000.0, T) / (2.0 * kPi), 998.31, 1e-2);
  // atan(x) = pi/2 - 1/x + ...: far above half the rate the image lies just
  // below it, by about rate^2 / (pi^2 f).
  for (double f : {1e5, 1e7, 1e9}) {
    const double hz = WarpFrequency(f, T) / (2.0 * kPi);
    const double below = 44100.0 * 44100.0 / (kPi * kPi * f);
    EXPECT_LT(hz, 22050.0) << f;
    EXPECT_NEAR(22050.0 - hz, below, 0.02 * below) << f;
  }
  EXPECT_LE(WarpFrequency(3.0e38, T) / (2.0 * kPi), 22050.0);
}

// The shared procedure's exchange, normalisation and shift, on fixed values.
int32_t FixedStep(const BandPoint&, double* num, double* den) {
  num[0] = 2, num[1] = 3, num[2] = 4;
  den[0] = 8, den[1] = 2, den[2] = 1;
  return kDesignOk;
}

TEST(DesignProcedure, NormalisesByTheLeadingDenominatorValue) {
  const struct {
    bool cut;
    double num[3], den[2];
  } cases[] = {{false, {0.25, 0.375, 0.5}, {0.25, 0.125}}, {true, {4.0, 1.0, 0.5}, {1.5, 2.0}}};
  for (const auto& c : cases) {
    double num[3], den[3];
    FixedStep(BandPoint{}, num, den);
    NormaliseBand(c.cut, num, den);
    EXPECT_EQ(std::vector<double>(num, num + 3), std::vector<double>(c.num, c.num + 3));
    EXPECT_EQ(std::vector<double>(den, den + 2), std::vector<double>(c.den, c.den + 2));
  }
  // Through the whole procedure: the boost loads those values; the cut's
  // denominator (1.5, 2) has a pole outside the unit circle and is refused.
  EqPtr eq = MakeEq(44100.0);
  ASSERT_EQ(eq->DesignBand(eq->Peak(), 6.0, 1000.0, 900.0, kDesignOk, FixedStep), kDesignOk);
  EXPECT_TRUE(Coeffs::Of(eq->Peak()).SameBits({{0.25, 0.375, 0.5, 0.25, 0.125}}));
  EXPECT_EQ(eq->DesignBand(eq->Peak(), -6.0, 1000.0, 900.0, kDesignOk, FixedStep), kNoRealSolution);
  EXPECT_TRUE(Coeffs::Of(eq->Peak()).SameBits({{0.25, 0.375, 0.5, 0.25, 0.125}}));
}

void LoadKnown(IirSection& s) {
  const double num[3] = {0.25, 0.375, 0.5};
  const double den[2] = {0.25, 0.125};
  s.LoadDenominator(den);
  s.LoadNumerator(num);
}

// A refused design leaves the section's coefficients and history exactly as
// they were; the section is first given a real design and some history.
struct Refusal {
  Band band;
  double rate, gainDb, freq, q;
  int32_t result;
};

TEST(DesignProcedure, RefusalsLeaveTheSectionAlone) {
  const Refusal cases[] = {
      // gain range, checked first
      {Band::kLowShelf, 44100, 24.000000001, 1000, 2, kGainOutOfRange},
      {Band::kHighShelf, 44100, -24.000000001, 1000, 2, kGainOutOfRange},
      {Band::kPeak, 44100, kNaN, 1000, 2, kGainOutOfRange},
      {Band::kLowShelf, 44100, kInf, 1000, 2, kGainOutOfRange},
      {Band::kHighShelf, 44100, -kInf, 1000, 2, kGainOutOfRange},
      {Band::kPeak, 44100, 30, 1000, 50, kGainOutOfRange},
      {Band::kPeak, 44100, 25, 1000, 0, kGainOutOfRange},
      {Band::kPeak, 0, 30, 0, 2, kGainOutOfRange},
      // the peak's sharpness
      {Band::kPeak, 44100, 5, 1000, 0.999, kSharpnessOutOfRange},
      {Band::kPeak, 44100, 5, 1000, 18.0001, kSharpnessOutOfRange},
      {Band::kPeak, 44100, 5, 1000, kNaN, kSharpnessOutOfRange},
      {Band::kPeak, 44100, 5, 0, -2, kSharpnessOutOfRange},
      // unusable sample rate
      {Band::kLowShelf, 0, 6, 1000, 2, kSampleRateOutOfRange},
      {Band::kHighShelf, kNaN, 6, 1000, 2, kSampleRateOutOfRange},
      {Band::kPeak, -44100, 6, 1000, 2, kSampleRateOutOfRange},
      // frequencies that are not a finite number above 0
      {Band::kLowShelf, 44100, 6, 0, 2, kFrequencyOutOfRange},
      {Band::kHighShelf, 44100, -6, -1000, 2, kFrequencyOutOfRange},
      {Band::kPeak, 44100, 6, kNaN, 2, kFrequencyOutOfRange},
      {Band::kPeak, 44100, 6, kInf, 2, kFrequencyOutOfRange},
      {Band::kLowShelf, 44100, 6, -0.0, 2, kFrequencyOutOfRange},
      // no real solution: shelves past their frequency limit, peak gains the
      // bandwidth-gain rule cannot serve
      {Band::kHighShelf, 44100, 24, 0.30 * 44100, 2, kNoRealSolution},
      {Band::kHighShelf, 44100, -11, 0.50 * 44100, 2, kNoRealSolution},
      {Band::kHighShelf, 44100, 10, 0.54 * 44100, 2, kNoRealSolution},
      {Band::kLowShelf, 44100, -24, 0.32 * 44100, 2, kNoRealSolution},
      {Band::kLowShelf, 44100, 20, 0.56 * 44100, 2, kNoRealSolution},
      {Band::kPeak, 44100, 1.5, 1000, 2, kNoRealSolution},
      {Band::kPeak, 44100, -0.5, 1000, 2, kNoRealSolution},
      {Band::kPeak, 44100, 3.005, 1000, 2, kNoRealSolution},
      {Band::kPeak, 44100, -3.01, 1000, 2, kNoRealSolution},
      // G / sqrt(2) is not above 1 up to 10 log10(2) = 3.0102999566 dB
      {Band::kPeak, 44100, 3.0102999, 1000, 2, kNoRealSolution},
      {Band::kPeak, 44100, -3.0102999, 1000, 2, kNoRealSolution},
      {Band::kPeak, 44100, -3.0000001, 1000, 2, kNoRealSolution},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.band) << " rate " << c.rate << " gain " << c.gainDb
                                    << " freq " << c.freq << " q " << c.q);
    EqPtr eq = MakeEq(c.rate);
    IirSection& s = SectionOf(*eq, c.band);
    // Known coefficients and some history to keep.
    LoadKnown(s);
    std::vector<double> x = {0.5, -0.25, 0.125};
    s.Process(x.data(), 3);
    const Coeffs before = Coeffs::Of(s);
    const std::vector<double> inBefore(s.InHistory(), s.InHistory() + 3);
    const std::vector<double> outBefore(s.OutHistory(), s.OutHistory() + 2);

    EXPECT_EQ(Design(*eq, c.band, c.gainDb, c.freq, c.q), c.result);
    EXPECT_TRUE(Coeffs::Of(s).SameBits(before));
    EXPECT_EQ(std::vector<double>(s.InHistory(), s.InHistory() + 3), inBefore);
    EXPECT_EQ(std::vector<double>(s.OutHistory(), s.OutHistory() + 2), outBefore);
  }
}

TEST(DesignProcedure, ZeroGainLoadsPassThroughWhateverElse) {
  const struct {
    Band band;
    double rate, gainDb, freq, q;
  } cases[] = {
      {Band::kLowShelf, 44100, 0.0, 1000, 2},  {Band::kHighShelf, 44100, -0.0, 1000, 2},
      {Band::kPeak, 44100, 0.0, 1000, 50},     {Band::kPeak, 44100, -0.0, 1000, 0},
      {Band::kPeak, 0, 0.0, kNaN, kNaN},       {Band::kLowShelf, 44100, 0.0, -5, 2},
  };
  for (const auto& c : cases) {
    EqPtr eq = MakeEq(c.rate);
    IirSection& s = SectionOf(*eq, c.band);
    LoadKnown(s);
    EXPECT_EQ(Design(*eq, c.band, c.gainDb, c.freq, c.q), kDesignOk) << Name(c.band);
    EXPECT_TRUE(Coeffs::Of(s).SameBits({{1.0, 0.0, 0.0, 0.0, 0.0}})) << Name(c.band);
  }
}

TEST(DesignProcedure, RedesignAtZeroGainPassesInputUnchanged) {
  EqPtr eq = MakeEq(44100.0);
  for (Band band : {Band::kLowShelf, Band::kHighShelf, Band::kPeak}) {
    IirSection& s = SectionOf(*eq, band);
    ASSERT_EQ(Design(*eq, band, 6.0, 1000.0), kDesignOk);
    std::vector<double> warm(64, 0.3);
    s.Process(warm.data(), 64);
    ASSERT_EQ(Design(*eq, band, 0.0, 1000.0), kDesignOk);
    // History still holds the +6 dB run, but the zero coefficients ignore it.
    std::vector<double> x = {0.1, -0.7, 0.25, 1e-20, -3.5};
    const std::vector<double> in = x;
    s.Process(x.data(), 5);
    EXPECT_EQ(x, in) << Name(band);
  }
}

TEST(Designs, AcceptTheEndsOfTheirRanges) {
  EqPtr eq = MakeEq(44100.0);
  for (double g : {24.0, -24.0}) {
    EXPECT_EQ(eq->DesignLowShelf(g, 1000.0), kDesignOk);
    EXPECT_EQ(eq->DesignHighShelf(g, 1000.0), kDesignOk);
    for (double q : {1.0, 18.0}) EXPECT_EQ(eq->DesignPeak(g, 1000.0, q), kDesignOk);
  }
  // Just past the peak gains the bandwidth-gain rule cannot serve, and their
  // ends that take the fixed bandwidth gain 1.2.
  for (double g : {3.0103, -3.0103, 3.0, -3.0}) EXPECT_EQ(eq->DesignPeak(g, 1000.0, 2.0), kDesignOk);
  // Frequencies above half the rate stay accepted where a solution exists.
  EXPECT_EQ(eq->DesignPeak(6.0, 30000.0, 2.0), kDesignOk);
  EXPECT_EQ(eq->DesignLowShelf(6.0, 30000.0), kDesignOk);
  EXPECT_EQ(eq->DesignHighShelf(1.0, 4.0 * 44100.0), kDesignOk);
}

// A cut is the reciprocal of the boost of the same size: exchanging and
// re-normalising the +g coefficients gives the -g ones, and the two sections
// in cascade give back their input.
TEST(Designs, CutUndoesBoost) {
  EqPtr boost = MakeEq(44100.0);
  EqPtr cut = MakeEq(44100.0);
  for (Band band : {Band::kLowShelf, Band::kHighShelf, Band::kPeak}) {
    for (int g = 1; g <= 24; ++g) {
      SCOPED_TRACE(testing::Message() << Name(band) << " " << g << " dB");
      ASSERT_EQ(Design(*boost, band, g, 1000.0, 3.0), kDesignOk);
      ASSERT_EQ(Design(*cut, band, -g, 1000.0, 3.0), kDesignOk);
      const Coeffs b = Coeffs::Of(SectionOf(*boost, band));
      const Coeffs c = Coeffs::Of(SectionOf(*cut, band));
      const double b0 = b.c[0];
      const double recip[5] = {1.0 / b0, b.c[3] / b0, b.c[4] / b0, b.c[1] / b0, b.c[2] / b0};
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.c[i], recip[i], 1e-9 * (1.0 + std::fabs(recip[i])));

      std::vector<double> x(2000);
      for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05 * i) + 0.3 * std::sin(0.9 * i);
      const std::vector<double> in = x;
      SectionOf(*boost, band).Process(x.data(), 2000);
      SectionOf(*cut, band).Process(x.data(), 2000);
      // The sections remember floats, so the round trip holds to float accuracy
      // scaled by the boost.
      for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], in[i], 2e-5 * std::pow(10.0, g / 20.0));
    }
  }
}

// The promised limits of the shelves' solutions, as fractions of the rate.
TEST(Designs, ShelfSolutionsEndWhereTheyShould) {
  const struct {
    Band band;
    int gainDb;
    double limit;
  } limits[] = {
      {Band::kHighShelf, 11, 0.490994}, {Band::kHighShelf, 12, 0.458806},
      {Band::kHighShelf, 16, 0.371490}, {Band::kHighShelf, 20, 0.321986},
      {Band::kHighShelf, 24, 0.292183}, {Band::kLowShelf, 21, 0.460716},
      {Band::kLowShelf, 22, 0.397735},  {Band::kLowShelf, 23, 0.348435},
      {Band::kLowShelf, 24, 0.308303},
  };
  for (double rate : {44100.0, 48000.0}) {
    EqPtr eq = MakeEq(rate);
    for (const auto& l : limits) {
      for (int sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << Name(l.band) << " " << sign * l.gainDb << " dB at "
                                        << rate);
        EXPECT_EQ(Design(*eq, l.band, sign * l.gainDb, (l.limit - 2e-6) * rate), kDesignOk);
        EXPECT_EQ(Design(*eq, l.band, sign * l.gainDb, (l.limit + 2e-6) * rate), kNoRealSolution);
      }
    }
    // Up to 10 dB (high shelf) and 20 dB (low shelf) every frequency up to
    // half the rate has a solution.
    for (double f = 1.0; f <= rate / 2; f *= 1.07) {
      for (int g = -20; g <= 20; ++g) {
        if (g == 0) continue;
        if (std::abs(g) <= 10) ASSERT_EQ(eq->DesignHighShelf(g, f), kDesignOk) << g << " " << f;
        ASSERT_EQ(eq->DesignLowShelf(g, f), kDesignOk) << g << " " << f;
      }
    }
  }
}

// Every setting is either refused, with the section untouched, or gives finite
// coefficients with both poles strictly inside the unit circle.
TEST(Designs, SweepOverAllSettingsIsRefusedOrStable) {
  std::vector<double> freqs;
  for (double f = 1e-3; f < 2.0e6; f *= 1.35) freqs.push_back(f);
  const double rates[] = {1.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  long designed = 0, refused = 0;
  double worstRadius = 0.0;
  for (double rate : rates) {
    EqPtr eq = MakeEq(rate);
    for (Band band : {Band::kLowShelf, Band::kHighShelf, Band::kPeak}) {
      const int qMax = band == Band::kPeak ? 18 : 1;
      for (int q = 1; q <= qMax; ++q) {
        for (int g = -24; g <= 24; ++g) {
          for (double f : freqs) {
            IirSection& s = SectionOf(*eq, band);
            LoadKnown(s);
            const Coeffs before = Coeffs::Of(s);
            const int32_t r = Design(*eq, band, g, f, q);
            const Coeffs after = Coeffs::Of(s);
            if (r == kDesignOk) {
              ++designed;
              for (double v : after.c) ASSERT_TRUE(std::isfinite(v));
              const double radius = PoleRadius(s);
              worstRadius = std::max(worstRadius, radius);
              ASSERT_LT(radius, 1.0) << Name(band) << " g " << g << " f " << f << " q " << q
                                     << " rate " << rate;
            } else {
              ++refused;
              ASSERT_TRUE(r == kNoRealSolution) << r;
              ASSERT_TRUE(after.SameBits(before));
            }
          }
        }
      }
    }
  }
  std::printf("designed %ld, refused %ld, largest pole radius %.17g\n", designed, refused,
              worstRadius);
  EXPECT_GT(designed, refused);
}

}  // namespace
}  // namespace trieq
