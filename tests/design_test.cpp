// The band designs on their own, built from design/ alone: the worked
// examples' coefficient tables and intermediate quantities, the responses they
// promise, the shared procedure's normalisation, and the limits of the
// shelves' solutions. What an equaliser does with a design's result is in
// channel_eq_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "band_coeffs.h"
#include "design/band_design.h"
#include "design/bands.h"

namespace trieq {
namespace {

void ExpectRel(double actual, double expected, double tol, const char* what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * tol) << what;
}

// The worked examples' coefficient tables of the high shelf, low shelf and
// peak designs, at 44100 Hz and 1000 Hz, given there to ten significant
// digits.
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
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << Name(r.band) << " " << r.gainDb << " dB q " << r.q);
    Coeffs got{};
    ASSERT_EQ(DesignCoeffs(r.band, 44100.0, r.gainDb, 1000.0, r.q, &got), kDesignOk);
    const double want[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
    // Ten significant digits: within 1e-9 relative, allowing the table's rounding.
    for (int i = 0; i < 5; ++i) ExpectRel(got.c[i], want[i], 1e-9, "coefficient");
    if (r.band == Band::kPeak) {
      EXPECT_EQ(got.c[1], got.c[3]) << "b1 is a1 exactly";
    }
  }
}

// The responses the three designs' worked examples give (dB, to the digits
// given there).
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
  for (const Point& p : points) {
    Coeffs k{};
    ASSERT_EQ(DesignCoeffs(p.band, 44100.0, p.gainDb, 1000.0, p.q, &k), kDesignOk);
    EXPECT_NEAR(DbAt(k, p.hz, 44100.0), p.db, p.tol)
        << Name(p.band) << " " << p.gainDb << " dB q " << p.q << " at " << p.hz << " Hz";
  }
}

// The peak design's worked example at and above half the rate.
TEST(Designs, PeakExtremeStaysBelowAThirdOfTheRateForAnyFrequency) {
  const struct {
    double freq, extremeHz;
  } cases[] = {{22050.0, 11052.21}, {30000.0, 11900.04}};
  for (const auto& c : cases) {
    Coeffs k{};
    ASSERT_EQ(DesignCoeffs(Band::kPeak, 44100.0, 6.0, c.freq, 2.0, &k), kDesignOk);
    // The bell's top is where the phase of the numerator's and denominator's
    // quadratics agree; find it as the maximum of the magnitude.
    double bestHz = 0.0, best = 0.0;
    for (double hz = 10000.0; hz < 14000.0; hz += 0.01) {
      const double m = MagnitudeAt(k, hz, 44100.0);
      if (m > best) best = m, bestHz = hz;
    }
    EXPECT_NEAR(bestHz, c.extremeHz, 0.05);
    EXPECT_NEAR(20.0 * std::log10(best), 6.0, 1e-6);
  }
}

// What the common procedure hands a band's step at 44100 Hz.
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

// One value of a worked example: a prototype's field, the value given, and
// the relative tolerance its digits allow (0: exactly).
struct Given {
  const char* name;
  double ShelfPrototype::*field;
  double value;
  double tol;
};

// The worked examples of the high shelf and low shelf designs, at 44100 Hz
// and 1000 Hz, step by step: the +6 dB case with every intermediate value and
// the six un-normalised coefficients, then the +2 dB case's prototype. Values
// are given there to about twelve significant digits.
struct ShelfExample {
  Band band;
  double cornerFactor;  // wc = w(cornerFactor * freq), wb = w(freq)
  ShelfPrototype (*prototype)(const BandPoint&);
  BandStep step;
  double wc, wb, G;
  std::vector<Given> plusSix;
  double num[3], den[3];
  std::vector<Given> plusTwo;
};

const ShelfExample kShelfExamples[] = {
    {Band::kHighShelf, 1.43, HighShelfPrototype, HighShelfStep,
     8954.06649767, 6272.58882856, 1.99526231497,
     {{"GB", &ShelfPrototype::GB, 1.41086351316, 1e-11},
      {"K", &ShelfPrototype::K, -2.0093522377, 1e-10},
      {"M", &ShelfPrototype::M, -1.94194748625e+16, 1e-11},
      {"P", &ShelfPrototype::P, 0.323345479651, 1e-11},
      {"Qp", &ShelfPrototype::Qp, 0.987413152402, 1e-11},
      {"Qz", &ShelfPrototype::Qz, 0.568634750654, 1e-11}},
     {4.90529494124, -8.91606397017, 4.10335725169},
     {2.49996804648, -4.44552534229, 2.03814551857},
     // Within +-3 dB the bandwidth gain is 1.
     {{"GB", &ShelfPrototype::GB, 1.0, 0.0},
      {"M", &ShelfPrototype::M, -1.36548858569e+15, 1e-11},
      {"P", &ShelfPrototype::P, 1.35120972938, 1e-11},
      {"Qp", &ShelfPrototype::Qp, 1.4012994919, 1e-10},
      {"Qz", &ShelfPrototype::Qz, 1.16241547193, 1e-11}}},
    {Band::kLowShelf, 0.8, LowShelfPrototype, LowShelfStep,
     5021.11691874, 6272.58882856, 1.99526231497,
     {{"GB", &ShelfPrototype::GB, 1.41086351316, 1e-11},
      {"K", &ShelfPrototype::K, -17.8959169322, 1e-11},
      {"M", &ShelfPrototype::M, -1.88196506911e+16, 1e-11},
      {"P", &ShelfPrototype::P, 0.104918664767, 1e-11},
      {"Qp", &ShelfPrototype::Qp, 0.615114867272, 1e-11},
      {"Qz", &ShelfPrototype::Qz, 0.323911507618, 1e-11}},
     {0.942195595887, -1.58363518169, 0.662053766678},
     {0.873313553262, -1.58877648999, 0.72579450101},
     // GB = G / sqrt(2) for every gain, below 1 here.
     {{"GB", &ShelfPrototype::GB, 0.890194695688, 1e-11},
      {"Qp", &ShelfPrototype::Qp, 0.543149071011, 1e-11},
      {"Qz", &ShelfPrototype::Qz, 0.43415611213, 1e-10}}},
};

TEST(Designs, ShelfIntermediates) {
  for (const ShelfExample& e : kShelfExamples) {
    SCOPED_TRACE(Name(e.band));
    const BandPoint p = PointAt(e.cornerFactor * 1000.0, 1000.0, 6.0);
    ExpectRel(p.w1, e.wc, 1e-11, "wc");
    ExpectRel(p.w2, e.wb, 1e-11, "wb");
    ExpectRel(p.gain, e.G, 1e-11, "G");
    const ShelfPrototype s = e.prototype(p);
    for (const Given& g : e.plusSix) ExpectRel(s.*g.field, g.value, g.tol, g.name);

    double num[3], den[3];
    ASSERT_EQ(e.step(p, num, den), kDesignOk);
    for (int i = 0; i < 3; ++i) {
      ExpectRel(num[i], e.num[i], 1e-11, "N");
      ExpectRel(den[i], e.den[i], 1e-11, "D");
    }
    // The cut computes the same six values; only the exchange differs.
    double cutNum[3], cutDen[3];
    ASSERT_EQ(e.step(PointAt(e.cornerFactor * 1000.0, 1000.0, -6.0), cutNum, cutDen), kDesignOk);
    for (int i = 0; i < 3; ++i) {
      ExpectRel(cutNum[i], num[i], 1e-15, "cut N");
      ExpectRel(cutDen[i], den[i], 1e-15, "cut D");
    }

    const ShelfPrototype two = e.prototype(PointAt(e.cornerFactor * 1000.0, 1000.0, 2.0));
    for (const Given& g : e.plusTwo) ExpectRel(two.*g.field, g.value, g.tol, g.name);
  }
}

// The high shelf's worked example: boosts of 1, 2 and 3 dB share GB = 1 and
// Qp (so their poles); +4 dB, the first with GB = G / sqrt(2), does not.
TEST(Designs, HighShelfPolesWithin3DbDoNotDependOnTheGain) {
  const ShelfPrototype two = HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, 2.0));
  for (double g : {1.0, 3.0, -3.0}) {
    const ShelfPrototype s2 = HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, g));
    EXPECT_EQ(s2.GB, 1.0) << g;
    ExpectRel(s2.Qp, two.Qp, 1e-12, "shared Qp");
  }
  EXPECT_NE(HighShelfPrototype(PointAt(1.43 * 1000.0, 1000.0, 4.0)).GB, 1.0);
}

// The worked example of the peak design (44100 Hz, 1000 Hz, q 2), its values
// given there to ten significant digits.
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

  // The peak design's bandwidth-gain rule for whole-dB gains: 1.1 for +-1,
  // 1.2 for +-2 and +-3, G/sqrt(2) from +-4.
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

// The warping's constant is 6.28318530718, not 2 pi to full precision (they
// differ by 5e-13, relatively). Where the arc tangent's argument x is small,
// its series x - x^3/3 + x^5/5 is exact to far below a rounding, so the
// warped frequency must agree with it to within a few roundings.
TEST(Designs, WarpingUsesTheDefinitionsConstant) {
  for (double rate : {44100.0, 48000.0}) {
    const double T = 1.0 / rate;
    for (double f : {0.001, 0.1, 1.0, 10.0}) {
      const double x = ((f * 6.28318530718) * T) * 0.5;
      const double series = x - x * x * x / 3.0 + x * x * x * x * x / 5.0;
      const double want = series / T * 2.0;
      EXPECT_NEAR(WarpFrequency(f, T), want, want * 1e-14) << f << " Hz at " << rate;
    }
  }
}

// The shared procedure's exchange, normalisation and shift, on the fixed
// values of the procedure's own example: N = (2, 3, 4), D = (8, 2, 1).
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
  // Through the rest of the procedure: the boost gives those values; the
  // cut's denominator (1.5, 2) has a pole outside the unit circle and is
  // refused.
  double num[3], den[3];
  ASSERT_EQ(DesignBand(1.0 / 44100.0, 6.0, 1000.0, 900.0, FixedStep, num, den), kDesignOk);
  EXPECT_TRUE(Coeffs({{num[0], num[1], num[2], den[0], den[1]}})
                  .SameBits({{0.25, 0.375, 0.5, 0.25, 0.125}}));
  EXPECT_EQ(DesignBand(1.0 / 44100.0, -6.0, 1000.0, 900.0, FixedStep, num, den), kNoRealSolution);
}

// The stability rule at its edges: a pole on the unit circle, or a
// coefficient that is not finite, is refused; just inside is accepted. The
// step writes a boost's values with D0 = 1, so they load as they are.
double gStepValues[6];
int32_t GivenStep(const BandPoint&, double* num, double* den) {
  for (int i = 0; i < 3; ++i) {
    num[i] = gStepValues[i];
    den[i] = gStepValues[3 + i];
  }
  return kDesignOk;
}

TEST(DesignProcedure, RefusesWhatIsNotFiniteAndStrictlyStable) {
  const double kBelowOne = 0.9999999999999999;  // the double just below 1
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double values[6];  // N0, N1, N2, D0, D1, D2
    int32_t result;
  } cases[] = {
      {"a2 = 1", {1, 0, 0, 1, 0, 1}, kNoRealSolution},
      {"a2 = -1", {1, 0, 0, 1, 0, -1}, kNoRealSolution},
      {"a2 just below 1", {1, 0, 0, 1, 0, kBelowOne}, kDesignOk},
      {"a1 = 1 + a2: pole at -1", {1, 0, 0, 1, 1.5, 0.5}, kNoRealSolution},
      {"-a1 = 1 + a2: pole at 1", {1, 0, 0, 1, -1.5, 0.5}, kNoRealSolution},
      {"a1 just inside", {1, 0, 0, 1, 1.4999999999999998, 0.5}, kDesignOk},
      {"b1 infinite", {1, kInf, 0, 1, 0, 0}, kNoRealSolution},
      {"b2 NaN", {1, 0, kNaN, 1, 0, 0}, kNoRealSolution},
      {"a1 NaN", {1, 0, 0, 1, kNaN, 0}, kNoRealSolution},
  };
  for (const auto& c : cases) {
    std::copy(std::begin(c.values), std::end(c.values), std::begin(gStepValues));
    double num[3], den[3];
    EXPECT_EQ(DesignBand(1.0 / 44100.0, 6.0, 1000.0, 900.0, GivenStep, num, den), c.result)
        << c.what;
  }
}

// The gain's two steps come before everything else: a gain out of range
// writes nothing; 0 dB of either sign writes the pass-through whatever the
// other settings are.
TEST(DesignProcedure, TheGainSettlesFirst) {
  const struct {
    double gainDb;
    bool settled;
    int32_t result;
  } cases[] = {{25.0, true, kGainOutOfRange},  {-24.5, true, kGainOutOfRange},
               {0.0, true, kDesignOk},         {-0.0, true, kDesignOk},
               {24.0, false, 0},               {-1e-300, false, 0}};
  for (const auto& c : cases) {
    double num[3] = {7, 7, 7}, den[3] = {7, 7, 7};
    int32_t result = 42;
    EXPECT_EQ(SettledByGain(c.gainDb, num, den, &result), c.settled) << c.gainDb;
    const bool passThrough = c.settled && c.result == kDesignOk;
    const std::vector<double> wantNum = passThrough ? std::vector<double>{1, 0, 0}
                                                    : std::vector<double>{7, 7, 7};
    const std::vector<double> wantDen = passThrough ? std::vector<double>{0, 0, 0}
                                                    : std::vector<double>{7, 7, 7};
    EXPECT_EQ(result, c.settled ? c.result : 42) << c.gainDb;
    EXPECT_EQ(std::vector<double>(num, num + 3), wantNum) << c.gainDb;
    EXPECT_EQ(std::vector<double>(den, den + 3), wantDen) << c.gainDb;
  }
}

TEST(Designs, AcceptTheEndsOfTheirRanges) {
  Coeffs k{};
  for (double g : {24.0, -24.0}) {
    EXPECT_EQ(DesignCoeffs(Band::kLowShelf, 44100.0, g, 1000.0, 0.0, &k), kDesignOk);
    EXPECT_EQ(DesignCoeffs(Band::kHighShelf, 44100.0, g, 1000.0, 0.0, &k), kDesignOk);
    for (double q : {1.0, 18.0}) {
      EXPECT_EQ(DesignCoeffs(Band::kPeak, 44100.0, g, 1000.0, q, &k), kDesignOk);
    }
  }
  // Just past the peak gains the bandwidth-gain rule cannot serve, and their
  // ends that take the fixed bandwidth gain 1.2.
  for (double g : {3.0103, -3.0103, 3.0, -3.0}) {
    EXPECT_EQ(DesignCoeffs(Band::kPeak, 44100.0, g, 1000.0, 2.0, &k), kDesignOk) << g;
  }
  // Frequencies above half the rate stay accepted where a solution exists.
  EXPECT_EQ(DesignCoeffs(Band::kPeak, 44100.0, 6.0, 30000.0, 2.0, &k), kDesignOk);
  EXPECT_EQ(DesignCoeffs(Band::kLowShelf, 44100.0, 6.0, 30000.0, 0.0, &k), kDesignOk);
  EXPECT_EQ(DesignCoeffs(Band::kHighShelf, 44100.0, 1.0, 4.0 * 44100.0, 0.0, &k), kDesignOk);
}

// Where the shelves' solutions end, as fractions of the rate: the tables of
// the high shelf and low shelf designs' limits, to six digits.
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
  Coeffs k{};
  for (double rate : {44100.0, 48000.0}) {
    for (const auto& l : limits) {
      for (int sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << Name(l.band) << " " << sign * l.gainDb << " dB at "
                                        << rate);
        EXPECT_EQ(DesignCoeffs(l.band, rate, sign * l.gainDb, (l.limit - 2e-6) * rate, 0.0, &k),
                  kDesignOk);
        EXPECT_EQ(DesignCoeffs(l.band, rate, sign * l.gainDb, (l.limit + 2e-6) * rate, 0.0, &k),
                  kNoRealSolution);
      }
    }
    // Up to 10 dB (high shelf) and 20 dB (low shelf) every frequency up to
    // half the rate has a solution.
    for (double f = 1.0; f <= rate / 2; f *= 1.07) {
      for (int g = -20; g <= 20; ++g) {
        if (g == 0) continue;
        if (std::abs(g) <= 10) {
          ASSERT_EQ(DesignCoeffs(Band::kHighShelf, rate, g, f, 0.0, &k), kDesignOk) << g << " " << f;
        }
        ASSERT_EQ(DesignCoeffs(Band::kLowShelf, rate, g, f, 0.0, &k), kDesignOk) << g << " " << f;
      }
    }
  }
}

}  // namespace
}  // namespace trieq
