// The response arithmetic, which uses no maths function of the C run-time,
// against the C run-time's own (good to an ULP or so) on a spread of points.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "stream/response.h"
#include "stream/stream_eq.h"

namespace trieq {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(StreamResponse, UnitCircleAgreesWithCosAndSin) {
  double worst = 0.0;
  for (int i = -5000; i <= 5000; ++i) {
    const double turns = i * 0.0007317 + (i % 7) * 1e-9;
    const Complex v = UnitCircle(turns);
    const double angle = 2.0 * kPi * turns;
    worst = std::max(worst, std::fabs(v.re - std::cos(angle)));
    worst = std::max(worst, std::fabs(v.im - std::sin(angle)));
  }
  EXPECT_LT(worst, 4e-15);
  // Quarter turns land on the axes exactly.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0, -0.25, 1e6 + 0.5}) {
    const Complex v = UnitCircle(t);
    EXPECT_EQ(std::fabs(v.re) + std::fabs(v.im), 1.0) << t;
  }
}

TEST(StreamResponse, PowerToDbAgreesWithLog10) {
  for (double p : {1.0, 2.0, 0.5, 1.4142135623730951, 1e-300, 4e-320, 1e300, 3.0, 0.999999,
                   1.000001, 123.456}) {
    EXPECT_NEAR(PowerToDb(p), 10.0 * std::log10(p), 1e-13 * std::max(1.0, std::fabs(std::log10(p))))
        << p;
  }
  EXPECT_EQ(PowerToDb(1.0), 0.0);
  EXPECT_EQ(PowerToDb(0.0), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(PowerToDb(std::nan(""))));
}

// Against the transfer function in long double (extended precision on x86).
// Near 0 Hz a shelf's denominator 1 + a1 z^-1 + a2 z^-2 is the difference of
// nearly equal terms, so double evaluation is good to a relative 1e-10 or so
// there, rather than to its last bits.
TEST(StreamResponse, IsTheSectionsTransferFunction) {
  StreamEq* eq = StreamEq::Create(48000.0, 2);
  ASSERT_NE(eq, nullptr);
  ASSERT_EQ(eq->Design(Band::kLowShelf, 9.0, 150.0, 0.0), kDesignOk);
  ASSERT_EQ(eq->Design(Band::kPeak, -13.5, 2500.0, 4.5), kDesignOk);
  for (double hz : {0.0, 40.0, 150.0, 1000.0, 2500.0, 17000.0, 24000.0}) {
    std::complex<long double> h(1.0L, 0.0L);
    const std::complex<long double> z1 =
        std::polar(1.0L, -2.0L * 3.14159265358979323846264L * hz / 48000.0L);
    for (Band band : {Band::kLowShelf, Band::kPeak}) {
      const double* b = eq->Section(1, band).NumCoeffs();
      const double* a = eq->Section(1, band).DenCoeffs();
      const long double b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[0], a2 = a[1];
      h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0L + a1 * z1 + a2 * z1 * z1);
    }
    const Complex got = StreamResponse(*eq, hz);
    const double size = static_cast<double>(std::abs(h));
    EXPECT_NEAR(got.re, static_cast<double>(h.real()), 1e-10 * size) << hz;
    EXPECT_NEAR(got.im, static_cast<double>(h.imag()), 1e-10 * size) << hz;
  }
  StreamEq::Destroy(eq);
}

}  // namespace
}  // namespace trieq
