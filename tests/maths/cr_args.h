// Deterministic arguments for the checks of CrAtan and CrExp10: argument i of
// each function is a pure function of i, made with additions,
// multiplications, divisions and bit operations only (no maths library), so
// every build makes exactly the same arguments. Classes, by i % 8:
//   atan   0,1 any finite double   2 |x| log-uniform in [2^-30, 2^61)
//          3 warping, random rate and log-uniform frequency
//          4 warping, round rate and whole frequency, also x 0.8 and x 1.43
//          5 warping of the peak's lower edge f / sqrt(1/q + 1), q = 1..18
//          6 near the points where the reduction changes interval
//          7 uniform in [0, 1] or [1, 128]
//   exp10  0 any finite double   1 uniform in [-330, 315]
//          2 gainDb * 0.05, gainDb uniform in [-24, 24]
//          3 gainDb * 0.05, gainDb a whole number plus a fraction
//          4 |x| log-uniform in [2^-60, 2^9)
//          5 near the reduction's interval changes, whole numbers, and the
//            overflow, subnormal and underflow thresholds
//          6 uniform in [-2, 2]   7 whole gainDb * 0.05
// Warping arguments are ((f * 6.28318530718) * T) * 0.5 with T = 1 / rate,
// rates 8 kHz to 384 kHz, frequencies 1 Hz to 4 times the rate.
#ifndef TRIEQ_TESTS_MATHS_CR_ARGS_H
#define TRIEQ_TESTS_MATHS_CR_ARGS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace trieq_test {

inline uint64_t Mix(uint64_t z) {  // splitmix64's finaliser
  z += 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

inline double DoubleFromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

inline uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// A stream of random words for one argument.
class ArgRandom {
 public:
  explicit ArgRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return state_ = Mix(state_); }
  // Uniform in [0, 1), 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Whole number in [lo, hi].
  int64_t Whole(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // 2^e (1 + Unit()) for a whole e in [eLo, eHi]: log-uniform over [2^eLo, 2^(eHi+1)).
  double LogUniform(int eLo, int eHi) {
    const int e = static_cast<int>(Whole(eLo, eHi));
    const uint64_t mant = Next() >> 12;
    return DoubleFromBits((static_cast<uint64_t>(e + 1023) << 52) | mant);
  }
  double Sign() { return (Next() & 1) ? -1.0 : 1.0; }
  double AnyFinite() {
    for (;;) {
      const uint64_t bits = Next();
      if (((bits >> 52) & 0x7FF) != 0x7FF) return DoubleFromBits(bits);
    }
  }
  // x moved by a random number of ulps, up to 2^maxLog2 either way.
  double Near(double x, int maxLog2) {
    const int64_t steps = Whole(-(int64_t{1} << maxLog2), int64_t{1} << maxLog2);
    const uint64_t bits = BitsOf(x);
    return DoubleFromBits(bits + static_cast<uint64_t>(steps));  // x > 0, far from 0 and inf
  }

 private:
  uint64_t state_;
};

constexpr uint32_t kRoundRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                    88200, 96000, 176400, 192000, 352800, 384000};

inline double WarpArgument(double f, double rate) {
  const double T = 1.0 / rate;
  return ((f * 6.28318530718) * T) * 0.5;
}

inline double AtanArgument(uint64_t i) {
  ArgRandom rnd(Mix(i ^ 0x61746e00u));
  switch (i % 8) {
    case 0:
    case 1:
      return rnd.AnyFinite();
    case 2:
      return rnd.Sign() * rnd.LogUniform(-30, 60);
    case 3: {
      const double rate = rnd.Uniform(8000.0, 384000.0);
      double f;
      do f = rnd.LogUniform(0, 20); while (f > 4.0 * rate);
      return WarpArgument(f, rate);
    }
    case 4: {
      const double rate = kRoundRates[rnd.Whole(0, 12)];
      const double f = static_cast<double>(rnd.Whole(1, static_cast<int64_t>(4 * rate)));
      const double factor[3] = {1.0, 0.8, 1.43};
      return WarpArgument(f * factor[rnd.Whole(0, 2)], rate);
    }
    case 5: {
      const double rate = rnd.Whole(0, 1) ? kRoundRates[rnd.Whole(0, 12)]
                                          : rnd.Uniform(8000.0, 384000.0);
      const double f = rnd.Whole(0, 1) ? static_cast<double>(rnd.Whole(1, 96000))
                                       : rnd.LogUniform(0, 16);
      const double q = static_cast<double>(rnd.Whole(1, 18));
      return WarpArgument(f / std::sqrt(1.0 / q + 1.0), rate);
    }
    case 6: {
      // i/64 changes at (k + 1/2)/64; 1 and its neighbours; the reciprocal
      // side of those points; the ends of the evaluated range.
      const int64_t k = rnd.Whole(0, 63);
      const double mid = (static_cast<double>(k) + 0.5) / 64.0;
      double b;
      switch (rnd.Whole(0, 4)) {
        case 0: b = mid; break;
        case 1: b = 1.0 / mid; break;
        case 2: b = 1.0; break;
        case 3: b = 0x1p-29; break;
        default: b = 0x1p60; break;
      }
      return rnd.Sign() * rnd.Near(b, static_cast<int>(rnd.Whole(0, 24)));
    }
    default:
      return rnd.Whole(0, 1) ? rnd.Unit() : rnd.Uniform(1.0, 128.0);
  }
}

inline double Exp10Argument(uint64_t i) {
  ArgRandom rnd(Mix(i ^ 0x65783130u));
  switch (i % 8) {
    case 0:
      return rnd.AnyFinite();
    case 1:
      return rnd.Uniform(-330.0, 315.0);
    case 2:
      return rnd.Uniform(-24.0, 24.0) * 0.05;
    case 3: {
      const double whole = static_cast<double>(rnd.Whole(-24, 23));
      const double frac = rnd.Whole(0, 1) ? static_cast<double>(rnd.Whole(0, 999)) / 1000.0
                                          : static_cast<double>(rnd.Whole(0, 255)) / 256.0;
      return (whole + frac) * 0.05;
    }
    case 4:
      return rnd.Sign() * rnd.LogUniform(-60, 8);
    case 5: {
      double b;
      switch (rnd.Whole(0, 3)) {
        case 0: {
          // The index of 2^(n/128) changes at (n + 1/2) log10(2) / 128.
          const int64_t n = rnd.Whole(-137000, 131000);
          b = (static_cast<double>(n) + 0.5) * 0.002351796841124853;
          break;
        }
        case 1:
          b = static_cast<double>(rnd.Whole(-330, 310));
          break;
        case 2: {
          // Overflow, smallest normal, smallest subnormal and half of it.
          const double limits[4] = {308.25471555991675, -307.6526555685888,
                                    -323.3062153431158, -323.60724533877976};
          b = limits[rnd.Whole(0, 3)];
          break;
        }
        default:
          b = 0x1p-56;
          break;
      }
      if (b == 0.0) b = 0x1p-56;  // Near needs a positive double away from 0
      const double s = b < 0.0 ? -1.0 : 1.0;
      const double m = s * b;
      return s * rnd.Near(m, static_cast<int>(rnd.Whole(0, 24)));
    }
    case 6:
      return rnd.Uniform(-2.0, 2.0);
    default:
      return static_cast<double>(rnd.Whole(-24, 24)) * 0.05;
  }
}

// Arguments the C standard and the evaluations' range limits single out.
inline std::vector<double> AtanEdgeArguments() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0, 0x1p-1074, 0x1p-1022, 0x0.fffffffffffffp-1022,
                           0x1p-29, 0x1.fffffffffffffp-30, 0x1.0000000000001p-29,
                           0x1p-28, 0x1p-27, 1.0 / 128, 0.5, 0.41, 0.42,
                           1.0, 0x1.fffffffffffffp-1, 0x1.0000000000001p+0, 2.0, 128.0,
                           0x1p53, 0x1p60, 0x1.fffffffffffffp59, 0x1.0000000000001p60,
                           0x1p61, 0x1.fffffffffffffp+1023, inf};
  for (int k = 0; k <= 64; ++k) v.push_back(k / 64.0);
  const size_t n = v.size();
  for (size_t k = 0; k < n; ++k) v.push_back(-v[k]);
  return v;
}

inline std::vector<double> Exp10EdgeArguments() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1p-57, -0x1p-57, 0x1p-56,
                           -0x1p-56, 0x1.fffffffffffffp-57, 0x1.0000000000001p-56, 23.0,
                           0x1.6ffffffffffffp+4, 0x1.7000000000001p+4, 22.5, 24.0, -1.0,
                           -22.0, -23.0, 1.2, -1.2, 308.0, 308.25471555991675,
                           308.2547155599168, 309.0, 0x1.3500000000001p+8, -307.0,
                           -307.6526555685888, -323.3062153431158, -323.3062153431157,
                           -323.60724533877976, -323.6072453387798, -324.0,
                           -0x1.4400000000001p+8, 0x1.fffffffffffffp+1023,
                           -0x1.fffffffffffffp+1023, inf, -inf};
  for (int k = -330; k <= 310; ++k) v.push_back(static_cast<double>(k));
  for (int g = -24; g <= 24; ++g) v.push_back(g * 0.05);
  return v;
}

// FNV-1a over the bit patterns of a sequence of results.
class ResultHash {
 public:
  void Add(double value) {
    const uint64_t bits = BitsOf(value);
    for (int k = 0; k < 8; ++k) {
      hash_ ^= (bits >> (8 * k)) & 0xFF;
      hash_ *= 0x100000001b3u;
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325u;
};

// The arguments every build checks: the edge lists, then arguments 0 to
// kSuiteArguments - 1.
constexpr uint64_t kSuiteArguments = 1000000;

// FNV-1a of MPFR's correctly rounded results over those arguments, in that
// order: cr_math_mpfr_tests recomputes both from MPFR and fails when they
// differ from these; cr_math_values_tests holds every build's results to them.
constexpr uint64_t kAtanSuiteHash = 0x6bf81e575725bca1;
constexpr uint64_t kExp10SuiteHash = 0x7f00bc0ba32560a3;

}  // namespace trieq_test

#endif
