// Multiple-precision arc tangent and 10^x for the arguments whose rounding
// the fast evaluations leave open (about one in 2^35). Fixed-point numbers of
// n 32-bit limbs, two's complement: limb 0 is the whole part (signed), limbs
// 1..n-1 the fraction, so one unit in the last place (ulp) is 2^(-32(n-1)).
// The precision grows (Ziv) until the result's rounding is decided. Every
// constant is computed from series with small integer divisors at the
// working precision, so no precision is limited by a table.
//
// Error accounting: each multiplication or division by a small integer
// truncates by less than 1 ulp; the bound of every quantity is noted at its
// step, in ulps, with "terms" the length of the series that made it (at most
// 32n/2.4). The largest, 10^x's, is below 2^18 n ulps (ln 10 to 154n ulps,
// times |x| < 324, plus k < 1077 times ln 2's 44n ulps, doubled by e^r):
// under 2^24 for n <= 66. The rounding test allows 2^28 ulps.
#include <cstdint>
#include <cstring>

#include "support/cr_math_detail.h"

namespace trieq {
namespace cr_detail {

namespace {

constexpr int kMaxLimbs = 66;
constexpr int kErrorUlpsLog2 = 28;
constexpr int kPrecisions[kAccurateLevels] = {6, 10, 18, 34, 66};

struct Fixed {
  uint32_t w[kMaxLimbs];
};

// The working precision, the same for every operand of one evaluation.
class Arith {
 public:
  explicit Arith(int limbs) : n_(limbs) {}

  int FracBits() const { return 32 * (n_ - 1); }

  Fixed Zero() const {
    Fixed r;
    std::memset(r.w, 0, sizeof r.w);
    return r;
  }

  Fixed FromInt(int32_t v) const {
    Fixed r = Zero();
    r.w[0] = static_cast<uint32_t>(v);
    return r;
  }

  // 2^e, -FracBits() <= e <= 30.
  Fixed PowerOf2(int e) const {
    Fixed r = Zero();
    const int pos = e + FracBits();  // bit index from the last limb's bit 0
    r.w[n_ - 1 - pos / 32] = 1u << (pos % 32);
    return r;
  }

  // Exact for finite |x| < 2^31 whose lowest set bit is at least one ulp.
  Fixed FromDouble(double x) const {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
    int exp;  // x = mant * 2^exp
    if (biased == 0) {
      exp = -1074;
    } else {
      mant |= uint64_t{1} << 52;
      exp = biased - 1075;
    }
    Fixed r = Zero();
    for (int b = 0; b < 53; ++b) {
      if (((mant >> b) & 1) == 0) continue;
      const int pos = b + exp + FracBits();
      if (pos < 0) continue;  // outside the precision (not for the callers' x)
      r.w[n_ - 1 - pos / 32] |= 1u << (pos % 32);
    }
    return negative ? Neg(r) : r;
  }

  double ToDouble(const Fixed& a) const {  // approximate: guesses only
    const bool negative = IsNegative(a);
    const Fixed m = negative ? Neg(a) : a;
    double v = 0.0;
    double scale = 1.0;
    for (int i = 0; i < 3 && i < n_; ++i) {
      v += static_cast<double>(m.w[i]) * scale;
      scale *= 0x1p-32;
    }
    return negative ? -v : v;
  }

  bool IsNegative(const Fixed& a) const { return (a.w[0] >> 31) != 0; }

  bool IsZero(const Fixed& a) const {
    for (int i = 0; i < n_; ++i) {
      if (a.w[i] != 0) return false;
    }
    return true;
  }

  Fixed Add(const Fixed& a, const Fixed& b) const {
    Fixed r = Zero();
    uint64_t carry = 0;
    for (int i = n_ - 1; i >= 0; --i) {
      const uint64_t s = uint64_t{a.w[i]} + b.w[i] + carry;
      r.w[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    return r;
  }

  Fixed Neg(const Fixed& a) const {
    Fixed r = Zero();
    uint64_t carry = 1;
    for (int i = n_ - 1; i >= 0; --i) {
      const uint64_t s = uint64_t{static_cast<uint32_t>(~a.w[i])} + carry;
      r.w[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    return r;
  }

  Fixed Sub(const Fixed& a, const Fixed& b) const { return Add(a, Neg(b)); }

  // a * m, exact (no overflow for the callers' values).
  Fixed MulSmall(const Fixed& a, uint32_t m) const {
    Fixed r = Zero();
    uint64_t carry = 0;
    for (int i = n_ - 1; i >= 0; --i) {
      const uint64_t p = uint64_t{a.w[i]} * m + carry;
      r.w[i] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    return r;
  }

  // a / d, truncated towards zero: error below 1 ulp.
  Fixed DivSmall(const Fixed& a, uint32_t d) const {
    const bool negative = IsNegative(a);
    const Fixed m = negative ? Neg(a) : a;
    Fixed r = Zero();
    uint64_t rem = 0;
    for (int i = 0; i < n_; ++i) {
      const uint64_t cur = (rem << 32) | m.w[i];
      r.w[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
    return negative ? Neg(r) : r;
  }

  // a * b, truncated: error below 1 ulp (for |a b| < 2^31).
  Fixed Mul(const Fixed& a, const Fixed& b) const {
    const bool negative = IsNegative(a) != IsNegative(b);
    const Fixed x = IsNegative(a) ? Neg(a) : a;
    const Fixed y = IsNegative(b) ? Neg(b) : b;
    // Full product, little-endian limbs: p[k] has weight 2^(32k) ulp^2.
    uint32_t p[2 * kMaxLimbs];
    std::memset(p, 0, sizeof p);
    for (int i = 0; i < n_; ++i) {
      const uint64_t xi = x.w[n_ - 1 - i];
      if (xi == 0) continue;
      uint64_t carry = 0;
      for (int j = 0; j < n_; ++j) {
        const uint64_t t = xi * y.w[n_ - 1 - j] + p[i + j] + carry;
        p[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
      for (int k = i + n_; carry != 0; ++k) {
        const uint64_t t = uint64_t{p[k]} + carry;
        p[k] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
    }
    // Drop the lowest n - 1 limbs.
    Fixed r = Zero();
    for (int i = 0; i < n_; ++i) r.w[n_ - 1 - i] = p[i + n_ - 1];
    return negative ? Neg(r) : r;
  }

  // a / 2^s for a >= 0, truncated.
  Fixed ShiftRight(const Fixed& a, int s) const {
    Fixed r = Zero();
    const int limbs = s / 32;
    const int bits = s % 32;
    for (int i = n_ - 1; i >= 0; --i) {
      const int src = i - limbs;
      if (src < 0) continue;
      uint32_t v = a.w[src] >> bits;
      if (bits != 0 && src > 0) v |= a.w[src - 1] << (32 - bits);
      r.w[i] = v;
    }
    return r;
  }

  // a >= 0 without its bits of weight below 2^e.
  Fixed Truncate(const Fixed& a, int e) const {
    Fixed r = a;
    const int pos = e + FracBits();
    for (int i = n_ - 1; i >= 0 && 32 * (n_ - 1 - i) < pos; --i) {
      const int low = pos - 32 * (n_ - 1 - i);  // bits of limb i to clear
      r.w[i] = low >= 32 ? 0u : r.w[i] & ~((1u << low) - 1u);
    }
    return r;
  }

  // Bit of weight 2^e of a >= 0 (0 outside the precision).
  int Bit(const Fixed& a, int e) const {
    const int pos = e + FracBits();
    if (pos < 0 || pos >= 32 * n_) return 0;
    return static_cast<int>((a.w[n_ - 1 - pos / 32] >> (pos % 32)) & 1u);
  }

  // Highest set bit of a > 0, as a power of two.
  int TopBit(const Fixed& a) const {
    for (int i = 0; i < n_; ++i) {
      if (a.w[i] == 0) continue;
      int b = 31;
      while (((a.w[i] >> b) & 1u) == 0) --b;
      return 32 * (n_ - 1 - i) + b - FracBits();
    }
    return -FracBits() - 1;
  }

  // 1/d for 1 <= d < 2 by Newton's iteration y <- y + y (1 - d y), which
  // squares the relative error; from the double's 2^-52, each step adds at
  // most 3 ulps. Result good to 4 ulps.
  Fixed Reciprocal(const Fixed& d) const {
    Fixed y = FromDouble(1.0 / ToDouble(d));
    const Fixed one = FromInt(1);
    for (int bits = 48; bits < FracBits() + 8; bits *= 2) {
      const Fixed e = Sub(one, Mul(d, y));
      y = Add(y, Mul(y, e));
    }
    return y;
  }

  // atan(1/k) = sum (-1)^j / ((2j + 1) k^(2j+1)); k^2 < 2^32. Each term is
  // good to 2 ulps and the terms shrink by k^2: good to 2 (terms) ulps.
  Fixed AtanOfInverse(uint32_t k) const {
    Fixed p = DivSmall(FromInt(1), k);  // k^-(2j+1)
    Fixed s = p;
    for (uint32_t j = 1;; ++j) {
      p = DivSmall(p, k * k);
      if (IsZero(p)) break;
      const Fixed term = DivSmall(p, 2 * j + 1);
      s = (j % 2) ? Sub(s, term) : Add(s, term);
    }
    return s;
  }

  // 2 atanh(1/k) = ln((k + 1)/(k - 1)), same bound as AtanOfInverse.
  Fixed LogRatio(uint32_t k) const {
    Fixed p = DivSmall(FromInt(1), k);
    Fixed s = p;
    for (uint32_t j = 1;; ++j) {
      p = DivSmall(p, k * k);
      if (IsZero(p)) break;
      s = Add(s, DivSmall(p, 2 * j + 1));
    }
    return MulSmall(s, 2);
  }

  // pi/4 = 4 atan(1/5) - atan(1/239) (Machin).
  Fixed QuarterPi() const {
    return Sub(MulSmall(AtanOfInverse(5), 4), AtanOfInverse(239));
  }

  // atan(z) for 0 <= z <= 0.42 by its Taylor series: terms shrink by
  // z^2 <= 0.18, powers keep an error under 3 ulps, so each term is good to
  // 4 ulps and the sum to 4 (terms) ulps, terms <= FracBits()/2.4; plus the
  // error of z itself (the series' slope is at most 1).
  Fixed AtanSeries(const Fixed& z) const {
    const Fixed z2 = Mul(z, z);
    Fixed p = z;
    Fixed s = z;
    for (uint32_t j = 1;; ++j) {
      p = Mul(p, z2);
      if (IsZero(p)) break;
      const Fixed term = DivSmall(p, 2 * j + 1);
      s = (j % 2) ? Sub(s, term) : Add(s, term);
    }
    return s;
  }

  // exp(r) for 0 <= r < 0.7 by its Taylor series, terms r^j/j! each good to
  // 3 ulps: good to 3 (terms) ulps plus e times the error of r.
  Fixed ExpSeries(const Fixed& r) const {
    Fixed term = FromInt(1);
    Fixed s = term;
    for (uint32_t j = 1;; ++j) {
      term = DivSmall(Mul(term, r), j);
      if (IsZero(term)) break;
      s = Add(s, term);
    }
    return s;
  }

  // Rounds a * 2^scale to the nearest double, a > 0 known to within
  // 2^kErrorUlpsLog2 ulps. Returns false when that does not decide it.
  bool Round(const Fixed& a, int scale, double* out) const {
    const int top = TopBit(a);
    const int q = top + scale;  // the result lies in [2^q, 2^(q+1))
    if (q > 1023) {
      uint64_t inf = uint64_t{0x7FF} << 52;
      std::memcpy(out, &inf, sizeof *out);
      return true;
    }
    // Weight of the result's last place, in a's scale.
    const int last = q >= -1022 ? top - 52 : -1074 - scale;
    if (last - 1 < -FracBits() + kErrorUlpsLog2 + 2) return false;
    uint64_t mant = 0;
    for (int e = top; e >= last; --e) mant = (mant << 1) | static_cast<uint64_t>(Bit(a, e));
    // a - (mant + 1/2) 2^last, against the error bound.
    const Fixed mid = Add(Truncate(a, last), PowerOf2(last - 1));
    const Fixed diff = Sub(a, mid);
    const Fixed bound = PowerOf2(-FracBits() + kErrorUlpsLog2);
    if (IsNegative(diff)) {
      if (IsNegative(Add(diff, bound)) == false) return false;
    } else {
      if (IsNegative(Sub(diff, bound))) return false;
      ++mant;
    }
    // mant 2^(last + scale), mant <= 2^53.
    int exp = last + scale;
    uint64_t bits;
    if (exp == -1074) {
      bits = mant;  // subnormals and the smallest binades
    } else {
      if (mant == uint64_t{1} << 53) {
        mant >>= 1;
        ++exp;
      }
      const int field = exp + 52 + 1023;
      if (field >= 2047) {
        bits = uint64_t{0x7FF} << 52;
      } else {
        bits = (static_cast<uint64_t>(field) << 52) | (mant - (uint64_t{1} << 52));
      }
    }
    std::memcpy(out, &bits, sizeof *out);
    return true;
  }

 private:
  int n_;
};

}  // namespace

double AtanAccurate(double x, int firstLevel) {
  double result = 0.0;
  for (int level = firstLevel; level < kAccurateLevels; ++level) {
    const Arith m(kPrecisions[level]);
    const Fixed quarterPi = m.QuarterPi();  // 20 + terms ulps
    const bool inverted = x > 1.0;
    Fixed y;
    if (inverted) {
      // x = mant 2^e, 1 <= mant < 2: 1/x = (1/mant) 2^-e, 4 ulps.
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
      const uint64_t mantBits = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52);
      double mant;
      std::memcpy(&mant, &mantBits, sizeof mant);
      y = m.ShiftRight(m.Reciprocal(m.FromDouble(mant)), e);
    } else {
      y = m.FromDouble(x);  // exact
    }
    Fixed a;
    if (m.ToDouble(y) > 0.41) {
      // atan(y) = pi/4 - atan((1 - y)/(1 + y)); the quotient to 12 ulps.
      const Fixed one = m.FromInt(1);
      const Fixed z = m.Mul(m.Sub(one, y), m.Reciprocal(m.Add(one, y)));
      a = m.Sub(quarterPi, m.AtanSeries(z));
    } else {
      a = m.AtanSeries(y);
    }
    if (inverted) a = m.Sub(m.MulSmall(quarterPi, 2), a);
    if (m.Round(a, 0, &result)) return result;
  }
  // Not reached: atan of a non-zero double is transcendental, so some
  // precision decides it; the worst cases need far fewer than 2000 bits.
  return result;
}

double Exp10Accurate(double x, int firstLevel) {
  double result = 0.0;
  for (int level = firstLevel; level < kAccurateLevels; ++level) {
    const Arith m(kPrecisions[level]);
    const Fixed ln2 = m.LogRatio(3);                                 // 2 (terms) ulps
    const Fixed ln10 = m.Add(m.MulSmall(ln2, 3), m.LogRatio(9));     // < 7 (terms) ulps
    const bool negative = x < 0.0;
    const Fixed ax = m.FromDouble(negative ? -x : x);                // exact, < 324
    const Fixed big = m.Mul(ax, ln10);  // |x| ln(10) < 746: 324 times ln10's error + 1
    // big = k ln2 + rem, 0 <= rem < ln2; k < 1077 multiplies ln2's error.
    int k = static_cast<int>(m.ToDouble(big) / 0.6931471805599453);
    Fixed rem = m.Sub(big, m.MulSmall(ln2, static_cast<uint32_t>(k)));
    while (m.IsNegative(rem)) {
      rem = m.Add(rem, ln2);
      --k;
    }
    while (!m.IsNegative(m.Sub(rem, ln2))) {
      rem = m.Sub(rem, ln2);
      ++k;
    }
    // 10^x = 2^k e^rem, or for x < 0, 2^-(k+1) e^(ln2 - rem).
    if (negative) {
      rem = m.Sub(ln2, rem);
      k = -(k + 1);
    }
    if (m.Round(m.ExpSeries(rem), k, &result)) return result;
  }
  // Not reached for the arguments taken: 10^x is then irrational.
  return result;
}

}  // namespace cr_detail
}  // namespace trieq
