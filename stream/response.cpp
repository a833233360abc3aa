// The arithmetic here is plain double operations in a fixed order (no call
// into the C run-time's maths), so every build gives the same bits.
#include "stream/response.h"

#include <cstdint>
#include <cstring>

namespace trieq {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLog10E = 0.4342944819032518;    // 1 / ln 10
constexpr double kSqrt2 = 1.4142135623730951;

// Nearest whole number of x, |x| < 2^52, ties away from zero; exact.
double Nearest(double x) {
  const double half = x < 0.0 ? -0.5 : 0.5;
  return static_cast<double>(static_cast<int64_t>(x + half));
}

// cos and sin of x, |x| <= pi / 4, by their Taylor series to x^18 and x^17
// in Horner's form (the first term left out is below 2^-60 of the result).
Complex SinCosSmall(double x) {
  const double x2 = x * x;
  double s = 1.0;  // sin x = x (1 - x^2 / (2 3) (1 - x^2 / (4 5) (...)))
  for (int k = 8; k >= 1; --k) s = 1.0 - (x2 / ((2.0 * k) * (2.0 * k + 1.0))) * s;
  double c = 1.0;  // cos x = 1 - x^2 / (1 2) (1 - x^2 / (3 4) (...))
  for (int k = 9; k >= 1; --k) c = 1.0 - (x2 / ((2.0 * k - 1.0) * (2.0 * k))) * c;
  return Complex{c, x * s};
}

}  // namespace

Complex UnitCircle(double turns) {
  // Whole turns and quarter turns off exactly (turns - n is exact for the
  // n nearest, and so is a quarter's step), leaving at most an eighth.
  // NaN (0 Hz times the infinite period of a subnormal rate) has no angle;
  // it must not reach the conversions below.
  if (turns != turns) return Complex{turns, turns};
  double r = turns;
  if (r >= 4503599627370496.0 || r <= -4503599627370496.0) r = 0.0;  // a whole number
  r = r - Nearest(r);
  const double quarters = Nearest(r * 4.0);
  const double u = r - quarters * 0.25;
  const Complex v = SinCosSmall(u * kTwoPi);  // (cos, sin)
  const int q = static_cast<int>(quarters) & 3;
  switch (q) {
    case 0: return v;
    case 1: return Complex{-v.im, v.re};
    case 2: return Complex{-v.re, -v.im};
    default: return Complex{v.im, -v.re};
  }
}

double PowerToDb(double p) {
  if (p == 0.0) return -__builtin_inf();
  if (!(p > 0.0) || p > 1.7976931348623157e308) return p;
  // p = m 2^e with m in (sqrt(1/2), sqrt(2)]; ln m = 2 atanh s, s = (m-1)/(m+1),
  // |s| < 0.172, by its series to s^23.
  int e = 0;
  if (p < 2.2250738585072014e-308) {
    p *= 18014398509481984.0;  // 2^54: normal now, exactly
    e = -54;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &p, sizeof bits);
  e += static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
  double m = 0.0;
  std::memcpy(&m, &bits, sizeof m);
  if (m > kSqrt2) {
    m *= 0.5;
    e += 1;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 1.0 / 23.0;
  for (int k = 10; k >= 0; --k) series = 1.0 / (2.0 * k + 1.0) + s2 * series;
  const double lnP = static_cast<double>(e) * kLn2 + 2.0 * s * series;
  return 10.0 * (lnP * kLog10E);
}

Complex StreamResponse(const StreamEq& eq, double freq) {
  const Complex z1 = UnitCircle(-freq * eq.SamplePeriod());  // e^{-jw}
  const Complex z2{z1.re * z1.re - z1.im * z1.im, 2.0 * z1.re * z1.im};  // e^{-2jw}
  Complex h{1.0, 0.0};
  for (int b = 0; b < kBandCount; ++b) {
    const Band band = static_cast<Band>(b);
    if (!eq.On(band)) continue;
    const IirSection& s = eq.Section(0, band);
    const double* num = s.NumCoeffs();
    const double* den = s.DenCoeffs();
    const Complex n{num[0] + num[1] * z1.re + num[2] * z2.re, num[1] * z1.im + num[2] * z2.im};
    const Complex d{1.0 + den[0] * z1.re + den[1] * z2.re, den[0] * z1.im + den[1] * z2.im};
    // n / d, then times h.
    const double dd = d.re * d.re + d.im * d.im;
    const Complex q{(n.re * d.re + n.im * d.im) / dd, (n.im * d.re - n.re * d.im) / dd};
    h = Complex{h.re * q.re - h.im * q.im, h.re * q.im + h.im * q.re};
  }
  return h;
}

}  // namespace trieq
