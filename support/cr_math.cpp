// CrAtan and CrExp10: special arguments, then a fast double-double evaluation
// with a proven error bound and a rounding test; the rare arguments the test
// cannot decide go to the multiple-precision evaluations of cr_accurate.cpp.
//
// Double-double arithmetic here is Dekker's, without fused multiply-adds
// (the library is built with -ffp-contract=off and SSE2 arithmetic), so every
// build performs the same operations on the same doubles and rounds them the
// same way. Relative errors of the operations, u = 2^-53, for operands far
// from overflow and underflow:
//   TwoSum, FastTwoSum, TwoProd      exact
//   MulDd (dd * dd), MulDdD (dd * d)  <= 8u^2 = 2^-103
//   AddDd (dd + dd)                   <= 3u^2 (of the sum's magnitude)
//   DivDd (dd / dd)                   <= 16u^2 = 2^-102
#include "support/cr_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "support/cr_math_detail.h"
#include "support/cr_tables.h"

namespace trieq {

namespace {

using cr_tables::Pair;

struct Dd {
  double hi;
  double lo;
};

inline Dd FastTwoSum(double a, double b) {  // |a| >= |b| or a == 0
  const double s = a + b;
  return {s, b - (s - a)};
}

inline Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Veltkamp's split: a = hi + lo, each with at most 26 significant bits.
inline void Split(double a, double* hi, double* lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  *hi = c - (c - a);
  *lo = a - *hi;
}

inline Dd TwoProd(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline Dd MulDd(Dd a, Dd b) {
  Dd p = TwoProd(a.hi, b.hi);
  p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
  return FastTwoSum(p.hi, p.lo);
}

inline Dd MulDdD(Dd a, double b) {
  Dd p = TwoProd(a.hi, b);
  p.lo = p.lo + a.lo * b;
  return FastTwoSum(p.hi, p.lo);
}

inline Dd AddDd(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo = s.lo + t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return FastTwoSum(s.hi, s.lo);
}

inline Dd DivDd(Dd a, Dd b) {
  const double q = a.hi / b.hi;
  const Dd p = TwoProd(q, b.hi);
  const double r = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return FastTwoSum(q, r / b.hi);
}

inline Dd FromPair(const Pair& p) { return {p.hi, p.lo}; }

inline double Abs(double x) { return x < 0.0 ? -x : x; }

inline double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^e for -1022 <= e <= 1023.
inline double Pow2(int e) { return FromBits(static_cast<uint64_t>(e + 1023) << 52); }

// The rounding test. v = hi + lo approximates y with |v - y| <= 2^-90 |v|,
// |lo| <= 2^-52 |hi|, and RN(y) is a normal double. With e = 2^-88 |hi|,
// lo + e and lo - e are rounded by at most 2^-105 |hi|, so
// RN(lo + e) >= lo + 2^-90 |v| and RN(lo - e) <= lo - 2^-90 |v|; round to
// nearest is monotonic, hence when both ends round to the same double, so
// does y.
constexpr double kTestMargin = 0x1p-88;

inline bool RoundTest(Dd v, double* out) {
  const double e = Abs(v.hi) * kTestMargin;
  const double up = v.hi + (v.lo + e);
  const double down = v.hi + (v.lo - e);
  if (up != down) return false;
  *out = up;
  return true;
}

constexpr double kPowersOf10[24] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23};

}  // namespace

namespace cr_detail {

// atan(x), 2^-29 <= x <= 2^60.
//
// Reduction: y = x for x <= 1, else y = 1/x as a double-double (the residual
// 1 - RN(1/x) x is computed exactly; |y - 1/x| <= 2^-104/x) and
// atan(x) = pi/2 - atan(y). Then c = i/64 with i = round(64 y.hi) and
// atan(y) = atan(c) + atan(z), z = (y - c)/(1 + y c), |z| <= 2^-7 (1 + 2^-50).
// y.hi - c is exact (Sterbenz), so is y.hi c (c has 7 bits); 1 + y c is good
// to 2^-104 and the quotient to 2^-102: z is good to 2^-100.5.
// atan(z) = z + z (c1 u + ... + c8 u^8), u = z^2 <= 2^-14: the series is cut
// after u^8 (remainder < 2^-126 |z|), u^4..u^8 are summed in double (error
// < 2^-106 |z|) and the rest in double-double (each step <= 2^-103, weighted
// by u^k). Altogether atan(z) is good to |z| 2^-100. The tables hold atan(c)
// and pi/2 to 2^-106.
// Result: for i >= 1, atan(c) + atan(z) >= 2^-7 and |z| <= 2^-7, so the sum
// is good to 2^-98.5 relative; for i = 0 the result is atan(z), good to
// 2^-99.5; pi/2 - atan(y) >= pi/4 >= atan(y) keeps that relative bound up
// to 2^-97.5 with the final addition. The rounding test needs 2^-90.
bool AtanFast(double x, double* out) {
  const bool inverted = x > 1.0;
  Dd y{x, 0.0};
  if (inverted) {
    const double q = 1.0 / x;
    const Dd p = TwoProd(q, x);
    y = {q, ((1.0 - p.hi) - p.lo) / x};
  }

  // i = round(64 y.hi), halves up, from the exact 128 y.hi.
  const int i = (static_cast<int>(y.hi * 128.0) + 1) / 2;
  Dd z = y;
  if (i != 0) {
    const double c = i * 0.015625;
    const Dd num = TwoSum(y.hi - c, y.lo);
    const Dd yc = TwoProd(y.hi, c);
    Dd den = FastTwoSum(1.0, yc.hi);
    den.lo = den.lo + (yc.lo + y.lo * c);
    den = FastTwoSum(den.hi, den.lo);
    z = DivDd(num, den);
  }

  using cr_tables::kAtanSeries;
  Dd u = TwoProd(z.hi, z.hi);
  u.lo = u.lo + 2.0 * z.hi * z.lo;
  u = FastTwoSum(u.hi, u.lo);
  double tail = kAtanSeries[7].hi;
  for (int k = 6; k >= 3; --k) tail = kAtanSeries[k].hi + u.hi * tail;
  Dd acc = AddDd(FromPair(kAtanSeries[2]), MulDdD(u, tail));
  acc = AddDd(FromPair(kAtanSeries[1]), MulDd(u, acc));
  acc = AddDd(FromPair(kAtanSeries[0]), MulDd(u, acc));
  const Dd corr = MulDd(u, acc);
  Dd r = AddDd(z, MulDd(z, corr));

  if (i != 0) r = AddDd(FromPair(cr_tables::kAtanOf64th[i]), r);
  if (inverted) r = AddDd(FromPair(cr_tables::kHalfPi), Dd{-r.hi, -r.lo});
  return RoundTest(r, out);
}

// 10^x, 2^-56 <= |x|, -324 <= x <= 309.
//
// Reduction: n = round(128 log2(10) x), |n| < 2^18, and
// r = x - n log10(2)/128 with log10(2)/128 in three parts whose products with
// n are exact; x - n L0 is kept as an exact pair, so r is good to 2^-105 |r|
// plus the parts' remainder, |n| 2.6e-36 < 2^-101. |r| <= log10(2)/256 (1 +
// 2^-50) < 2^-9.7.
// 10^x = 2^(n >> 7) 2^(j/128) 10^r, j = n & 127, with 10^r = 1 + a1 r + ... +
// a11 r^11, a_k = ln(10)^k/k!: (ln(10) |r|)^12/12! < 2^-130 is left out;
// a5..a11 are summed in double (error < 2^-100 relative), a1..a4 and the 1 in
// double-double (each step <= 2^-103 weighted by (ln(10) r)^k). 10^r is thus
// good to 2^-99.5 (the reduction's 2^-101 times ln(10) included), and after
// the product with 2^(j/128) (table: 2^-106; product: 2^-103) the mantissa
// M in [0.997, 1.995) is good to 2^-98.5. The rounding test needs 2^-90.
// Results below 2^-1021 are rounded on the fixed grid 2^-1074 (subnormals),
// with the same bound.
bool Exp10Fast(double x, double* out) {
  using cr_tables::kLog10Of2By128;
  const double t = x * cr_tables::k128Log2Of10;
  const double shifter = 0x1.8p52;  // rounds |t| < 2^51 to a whole number
  const double nd = (t + shifter) - shifter;
  const int n = static_cast<int>(nd);

  const Dd a = TwoSum(x, -(nd * kLog10Of2By128[0]));
  const Dd b = TwoSum(a.hi, -(nd * kLog10Of2By128[1]));
  const Dd r = FastTwoSum(b.hi, (b.lo + a.lo) - nd * kLog10Of2By128[2]);

  using cr_tables::kExp10Series;
  double tail = kExp10Series[10].hi;
  for (int k = 9; k >= 4; --k) tail = kExp10Series[k].hi + r.hi * tail;
  Dd acc = AddDd(FromPair(kExp10Series[3]), MulDdD(r, tail));
  for (int k = 2; k >= 0; --k) acc = AddDd(FromPair(kExp10Series[k]), MulDd(r, acc));
  const Dd p = AddDd(Dd{1.0, 0.0}, MulDd(r, acc));

  const int j = ((n % 128) + 128) % 128;
  const int e = (n - j) / 128;
  const Dd m = MulDd(FromPair(cr_tables::kExp2Of128th[j]), p);

  if (e >= -1021) {
    // Normal: m >= 0.997 and 2^e >= 2^-1021.
    double rounded;
    if (!RoundTest(m, &rounded)) return false;
    if (e > 1000) {
      // Exact first product; the second overflows to +inf exactly when the
      // rounded result is 2^1024 or more.
      *out = (rounded * Pow2(e - 1000)) * Pow2(1000);
    } else {
      *out = rounded * Pow2(e);
    }
    return true;
  }

  // Below 2^-1021: the result is a whole multiple of 2^-1074, round(T) 2^-1074
  // with T = m 2^(e + 1074) < 2^(e + 1075).
  if (e + 1074 < -1) {
    *out = 0.0;  // T < 1/2
    return true;
  }
  const double scale = FromBits(static_cast<uint64_t>(e + 1074 + 1023) << 52);
  const double th = m.hi * scale;  // exact, < 2^53
  const double tl = m.lo * scale;  // exact
  const int64_t whole = static_cast<int64_t>(th);
  const double d = (th - static_cast<double>(whole)) + tl;  // T - whole, to 2^-53
  const double err = th * kTestMargin + 0x1p-52;
  int64_t count;
  if (d < -0.5 + err) {
    return false;
  } else if (d < 0.5 - err) {
    count = whole;
  } else if (d <= 0.5 + err) {
    return false;
  } else {
    count = whole + 1;
  }
  // count 2^-1074 as bits: subnormals, and up to 2^53 the smallest binades.
  *out = FromBits(static_cast<uint64_t>(count));
  return true;
}

}  // namespace cr_detail

double CrAtan(double x) {
  if (x != x) return x + x;
  const double ax = Abs(x);
  // Above 2^60, pi/2 - atan(x) < 2^-60: the result rounds to pi/2 rounded,
  // which lies 2^-53.9 below pi/2 and 2^-54.2 from the next midpoint.
  if (ax > 0x1p60) return x < 0.0 ? -cr_tables::kHalfPi.hi : cr_tables::kHalfPi.hi;
  // Below 2^-29, x - atan(x) < x^3/3 is less than half an ulp of x (and of
  // the ulp below a power of two): the result is x; +-0 and subnormals too.
  if (ax < 0x1p-29) return x;
  double r;
  if (!cr_detail::AtanFast(ax, &r)) r = cr_detail::AtanAccurate(ax);
  return x < 0.0 ? -r : r;
}

double CrExp10(double x) {
  if (x != x) return x + x;
  // 10^309 > 2^1026: +inf (and for x = +inf). 10^-324 < 2^-1076: +0.
  if (x > 309.0) return std::numeric_limits<double>::infinity();
  if (x < -324.0) return 0.0;
  // Below 2^-56, |10^x - 1| < 2^-54.5: the result is 1; +-0 too.
  if (Abs(x) < 0x1p-56) return 1.0;
  // The exact powers of ten, and 10^23, exactly halfway between two doubles
  // (5^23 has 54 bits): the literal is rounded to even by the compiler.
  if (x >= 0.0 && x <= 23.0) {
    const int k = static_cast<int>(x);
    if (static_cast<double>(k) == x) return kPowersOf10[k];
  }
  double r;
  if (!cr_detail::Exp10Fast(x, &r)) r = cr_detail::Exp10Accurate(x);
  return r;
}

}  // namespace trieq
