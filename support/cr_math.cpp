// CrAtan and CrExp10: special arguments, then evaluations of growing
// accuracy, each with a proven error bound and a rounding test (Ziv): a quick
// one mostly in double (good to about 2^-65; decides all but about one
// argument in 2^10), one in double-double throughout (2^-90; leaves about one
// in 2^35 open), and the multiple-precision evaluations of cr_accurate.cpp.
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

// One division, whose latency overlaps the numerator's: q = RN(a.hi RN(1/b.hi))
// is within 2^-51.4 of a.hi/b.hi, so a.hi - q b.hi is exact (Sterbenz), the
// remainder r is within 2^-51 |a| and r RN(1/b.hi) corrects q to 2^-103.
inline Dd DivDd(Dd a, Dd b) {
  const double inv = 1.0 / b.hi;
  const double q = a.hi * inv;
  const Dd p = TwoProd(q, b.hi);
  const double r = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return FastTwoSum(q, r * inv);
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

// The rounding test. v = hi + lo approximates y with |v - y| <= B |v|,
// |lo| <= 2^-52 |hi|, 2^-100 <= B, and RN(y) is a normal double. With
// e = 4B |hi|, lo + e and lo - e are rounded by at most 2^-105 |hi| <= B |hi|,
// so RN(lo + e) >= lo + B |v| and RN(lo - e) <= lo - B |v|; round to nearest
// is monotonic, hence when both ends round to the same double, so does y.
// margin is 4B.
inline bool RoundTest(Dd v, double margin, double* out) {
  const double e = Abs(v.hi) * margin;
  const double up = v.hi + (v.lo + e);
  const double down = v.hi + (v.lo - e);
  if (up != down) return false;
  *out = up;
  return true;
}

// Margins (4B) of the evaluations: the quick ones are good to B = 2^-64 and
// 2^-66, the double-double ones to B = 2^-90.
constexpr double kQuickAtanMargin = 0x1p-62;
constexpr double kQuickExp10Margin = 0x1p-64;
constexpr double kTestMargin = 0x1p-88;

constexpr double kPowersOf10[24] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23};

// atan's reduction, shared by both evaluations: y = x for x <= 1, else
// y = 1/x as a double-double (the residual 1 - RN(1/x) x is computed
// exactly, so |y - 1/x| <= 2^-104/x) and atan(x) = pi/2 - atan(y); then
// c = i/64, i = round(64 y.hi), and atan(y) = atan(c) + atan(z) with
// z = (y - c)/(1 + y c), |z| <= 2^-7 (1 + 2^-50). y.hi - c is exact
// (Sterbenz), y.hi c is taken exactly as a pair; 1 + y c is good to 2^-104
// and the quotient to 2^-102: z is good to 2^-100.5. (z, when not 0, is above
// 2^-170, far from underflow in the products that follow.)
struct AtanReduced {
  bool inverted;
  int i;
  Dd z;
};

inline AtanReduced ReduceAtan(double x) {
  AtanReduced a;
  a.inverted = x > 1.0;
  Dd y{x, 0.0};
  if (a.inverted) {
    const double q = 1.0 / x;
    const Dd p = TwoProd(q, x);
    y = {q, ((1.0 - p.hi) - p.lo) * q};  // the residual over x, to 2^-52
  }
  // i = round(64 y.hi), halves up, from the exact 128 y.hi.
  a.i = (static_cast<int>(y.hi * 128.0) + 1) / 2;
  a.z = y;
  if (a.i != 0) {
    const double c = a.i * 0.015625;
    const Dd num = TwoSum(y.hi - c, y.lo);
    const Dd yc = TwoProd(y.hi, c);
    Dd den = FastTwoSum(1.0, yc.hi);
    den.lo = den.lo + (yc.lo + y.lo * c);
    den = FastTwoSum(den.hi, den.lo);
    a.z = DivDd(num, den);
  }
  return a;
}

// 10^x's reduction, shared by both evaluations: n = round(128 log2(10) x),
// |n| < 2^18, and r = x - n log10(2)/128 with log10(2)/128 in three parts
// whose products with n are exact; x - n L0 is kept as an exact pair, so r
// is good to 2^-105 |r| plus the parts' remainder, |n| 2.6e-36 < 2^-101.
// |r| <= log10(2)/256 (1 + 2^-50) < 2^-9.7. 10^x = 2^e 2^(j/128) 10^r with
// n = 128 e + j, 0 <= j < 128.
struct Exp10Reduced {
  int e;
  int j;
  Dd r;
};

inline Exp10Reduced ReduceExp10(double x) {
  using cr_tables::kLog10Of2By128;
  const double t = x * cr_tables::k128Log2Of10;
  const double shifter = 0x1.8p52;  // rounds |t| < 2^51 to a whole number
  const double nd = (t + shifter) - shifter;
  const int n = static_cast<int>(nd);
  const Dd a = TwoSum(x, -(nd * kLog10Of2By128[0]));
  const Dd b = TwoSum(a.hi, -(nd * kLog10Of2By128[1]));
  Exp10Reduced red;
  red.r = FastTwoSum(b.hi, (b.lo + a.lo) - nd * kLog10Of2By128[2]);
  red.j = ((n % 128) + 128) % 128;
  red.e = (n - red.j) / 128;
  return red;
}

}  // namespace

namespace cr_detail {

// atan(x), 2^-29 <= x <= 2^60, quickly: the reduction above, then
// atan(z) = z + z u (c1 + c2 u + c3 u^2 + c4 u^3), u = z.hi^2 <= 2^-14, in
// double. The series is cut after u^4 (remainder < 2^-73 |z|); taking z.hi
// for z, the coefficients rounded and the double evaluation put together a
// relative error below 9 2^-53 = 2^-49.8 on the correction, which is at most
// |z| u / 3, so below 2^-65.4 |z|. For i >= 1 the result atan(y) is at
// least |z| (1 - 2^-15) since |z| <= |y - c| <= y, for i = 0 it is about z,
// and pi/2 - atan(y) >= atan(y): the result is good to 2^-65.3 (the final
// additions, the tables and z's own error included). The rounding test
// takes 2^-64.
bool AtanQuick(double x, double* out) {
  const AtanReduced a = ReduceAtan(x);
  using cr_tables::kAtanSeries;
  const double z = a.z.hi;
  const double u = z * z;
  const double p = (kAtanSeries[0].hi + u * kAtanSeries[1].hi) +
                   (u * u) * (kAtanSeries[2].hi + u * kAtanSeries[3].hi);
  const double corr = (z * u) * p;
  Dd r;
  if (a.i != 0) {
    const Pair& t = cr_tables::kAtanOf64th[a.i];
    r = TwoSum(t.hi, z);
    r.lo = r.lo + ((t.lo + a.z.lo) + corr);
  } else {
    r = FastTwoSum(z, a.z.lo + corr);
  }
  r = FastTwoSum(r.hi, r.lo);
  if (a.inverted) {
    const Pair& h = cr_tables::kHalfPi;
    Dd s = FastTwoSum(h.hi, -r.hi);
    s.lo = s.lo + (h.lo - r.lo);
    r = FastTwoSum(s.hi, s.lo);
  }
  return RoundTest(r, kQuickAtanMargin, out);
}

// 10^x, 2^-56 <= |x|, -324 <= x <= 309, quickly, for results of 2^-1021 and
// above: the reduction above, then 10^r = 1 + a1 r + r^2 (a2 + a3 r + ... +
// a6 r^4), a_k = ln(10)^k/k!, with a1 r in double-double and the rest in
// double: the series is cut after r^6 ((ln(10) |r|)^7/7! < 2^-72); the double
// part, at most 2^-18, is good to 2^-51 relative: 10^r is good to 2^-68.
// The product with 2^(j/128) (table 2^-106, product 2^-103) keeps the
// mantissa M good to 2^-67.5. The rounding test takes 2^-66.
bool Exp10Quick(double x, double* out) {
  const Exp10Reduced red = ReduceExp10(x);
  if (red.e < -1021) return false;
  using cr_tables::kExp10Series;
  const double r = red.r.hi;
  const double r2 = r * r;
  const double q = (kExp10Series[1].hi + r * kExp10Series[2].hi) +
                   r2 * ((kExp10Series[3].hi + r * kExp10Series[4].hi) + r2 * kExp10Series[5].hi);
  Dd s = TwoProd(kExp10Series[0].hi, r);
  s.lo = s.lo + (kExp10Series[0].hi * red.r.lo + kExp10Series[0].lo * r);
  Dd p = FastTwoSum(1.0, s.hi);
  p.lo = p.lo + (s.lo + r2 * q);
  p = FastTwoSum(p.hi, p.lo);
  const Dd m = MulDd(FromPair(cr_tables::kExp2Of128th[red.j]), p);
  double rounded;
  if (!RoundTest(m, kQuickExp10Margin, &rounded)) return false;
  const int e = red.e;
  *out = e > 1000 ? (rounded * Pow2(e - 1000)) * Pow2(1000) : rounded * Pow2(e);
  return true;
}

// atan(x), 2^-29 <= x <= 2^60, in double-double throughout: the reduction
// above, then atan(z) = z + z (c1 u + ... + c8 u^8), u = z^2 <= 2^-14: the
// series is cut after u^8 (remainder < 2^-126 |z|), u^4..u^8 are summed in
// double (error < 2^-106 |z|) and the rest in double-double (each step
// <= 2^-103, weighted by u^k). Altogether atan(z) is good to |z| 2^-100. The
// tables hold atan(c) and pi/2 to 2^-106.
// Result: for i >= 1, atan(c) + atan(z) >= 2^-7 and |z| <= 2^-7, so the sum
// is good to 2^-98.5 relative; for i = 0 the result is atan(z), good to
// 2^-99.5; pi/2 - atan(y) >= pi/4 >= atan(y) keeps that relative bound up
// to 2^-97.5 with the final addition. The rounding test takes 2^-90.
bool AtanFast(double x, double* out) {
  const AtanReduced red = ReduceAtan(x);
  const bool inverted = red.inverted;
  const int i = red.i;
  const Dd z = red.z;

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
  return RoundTest(r, kTestMargin, out);
}

// 10^x, 2^-56 <= |x|, -324 <= x <= 309, in double-double throughout: the
// reduction above, then 10^r = 1 + a1 r + ... + a11 r^11, a_k = ln(10)^k/k!:
// (ln(10) |r|)^12/12! < 2^-130 is left out; a5..a11 are summed in double
// (error < 2^-100 relative), a1..a4 and the 1 in double-double (each step
// <= 2^-103 weighted by (ln(10) r)^k). 10^r is thus good to 2^-99.5 (the
// reduction's 2^-101 times ln(10) included), and after the product with
// 2^(j/128) (table: 2^-106; product: 2^-103) the mantissa M in
// [0.997, 1.995) is good to 2^-98.5. The rounding test takes 2^-90.
// Results below 2^-1021 are rounded on the fixed grid 2^-1074 (subnormals),
// with the same bound.
bool Exp10Fast(double x, double* out) {
  const Exp10Reduced red = ReduceExp10(x);
  const Dd r = red.r;
  const int j = red.j;
  const int e = red.e;

  using cr_tables::kExp10Series;
  double tail = kExp10Series[10].hi;
  for (int k = 9; k >= 4; --k) tail = kExp10Series[k].hi + r.hi * tail;
  Dd acc = AddDd(FromPair(kExp10Series[3]), MulDdD(r, tail));
  for (int k = 2; k >= 0; --k) acc = AddDd(FromPair(kExp10Series[k]), MulDd(r, acc));
  const Dd p = AddDd(Dd{1.0, 0.0}, MulDd(r, acc));
  const Dd m = MulDd(FromPair(cr_tables::kExp2Of128th[j]), p);

  if (e >= -1021) {
    // Normal: m >= 0.997 and 2^e >= 2^-1021.
    double rounded;
    if (!RoundTest(m, kTestMargin, &rounded)) return false;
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
  // th to the nearest whole number (from 2^52 on it is one already).
  const double shifter = 0x1p52;
  const double whole = th < shifter ? (th + shifter) - shifter : th;
  const double d = (th - whole) + tl;  // T - whole, to 2^-53
  const double err = th * kTestMargin + 0x1p-52;
  double count;
  if (d < -0.5 - err) {
    count = whole - 1.0;
  } else if (d <= -0.5 + err) {
    return false;
  } else if (d < 0.5 - err) {
    count = whole;
  } else if (d <= 0.5 + err) {
    return false;
  } else {
    count = whole + 1.0;
  }
  // count 2^-1074 is a double (count <= 2^53): the product is exact.
  *out = count * 0x1p-1074;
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
  if (!cr_detail::AtanQuick(ax, &r) && !cr_detail::AtanFast(ax, &r)) {
    r = cr_detail::AtanAccurate(ax);
  }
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
  if (!cr_detail::Exp10Quick(x, &r) && !cr_detail::Exp10Fast(x, &r)) {
    r = cr_detail::Exp10Accurate(x);
  }
  return r;
}

}  // namespace trieq
