// CrAtan and CrExp10 against MPFR: every argument of cr_args.h rounded as
// MPFR rounds it, the evaluations' constants as MPFR computes them, and the
// multiple-precision evaluations at each of their precisions.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "cr_args.h"
#include "mpfr_reference.h"
#include "platform/design_grid.h"
#include "support/cr_math.h"
#include "support/cr_math_detail.h"
#include "support/cr_tables.h"

namespace trieq_test {
namespace {

using trieq::cr_tables::Pair;

class MpfrTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDoubleExponents(); }
  MpfrReference ref_;
};

struct Function {
  const char* name;
  double (*ours)(double);
  double (MpfrReference::*mpfr)(double);
  double (*argument)(uint64_t);
  std::vector<double> (*edges)();
  uint64_t suiteHash;
};

const Function kFunctions[] = {
    {"atan", trieq::CrAtan, &MpfrReference::Atan, AtanArgument, AtanEdgeArguments,
     kAtanSuiteHash},
    {"exp10", trieq::CrExp10, &MpfrReference::Exp10, Exp10Argument, Exp10EdgeArguments,
     kExp10SuiteHash},
};

TEST_F(MpfrTest, EveryArgumentRoundsAsMpfrRoundsIt) {
  for (const Function& f : kFunctions) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t checked = 0;
    uint64_t misrounded = 0;
    ResultHash hash;
    auto check = [&](double x) {
      const double want = (ref_.*f.mpfr)(x);
      const double got = f.ours(x);
      hash.Add(want);
      ++checked;
      if (BitsOf(got) != BitsOf(want)) {
        if (++misrounded <= 10) {
          ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ") = " << got << ", MPFR "
                        << want;
        }
      }
    };
    for (double x : f.edges()) check(x);
    for (uint64_t i = 0; i < kSuiteArguments; ++i) check(f.argument(i));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %" PRIu64 " arguments, %" PRIu64 " misrounded, %.2f s\n", f.name, checked,
                misrounded, seconds);
    EXPECT_EQ(misrounded, 0u) << f.name;
    EXPECT_EQ(hash.Value(), f.suiteHash)
        << f.name << ": MPFR's results hash to 0x" << std::hex << hash.Value();
  }
}

// Every arc tangent and power of ten the wide design grid of the cross-build
// comparison takes (its arguments formed as the designs form them), so that
// where the C run-time's designs differ there, it is the C run-time that
// misrounds.
TEST_F(MpfrTest, TheDesignGridsArgumentsRoundAsMpfrRoundsThem) {
  const GridSettings grid = DesignGridSettings();
  std::vector<double> atanArgs;
  for (size_t r = 0; r < grid.rates.size(); ++r) {
    const double T = 1.0 / grid.rates[r];
    for (double f : grid.freqs[r]) {
      std::vector<double> warped = {0.8 * f, 1.43 * f, f};
      for (int q = 1; q <= 18; ++q) warped.push_back(f / std::sqrt(1.0 / q + 1.0));
      for (double w : warped) atanArgs.push_back(((w * 6.28318530718) * T) * 0.5);
    }
  }
  int misrounded = 0;
  for (double x : atanArgs) {
    if (BitsOf(trieq::CrAtan(x)) != BitsOf(ref_.Atan(x)) && ++misrounded <= 5) {
      ADD_FAILURE() << "atan(" << std::hexfloat << x << ")";
    }
  }
  for (int g = -24; g <= 24; ++g) {
    const double x = static_cast<double>(g) * 0.05;
    if (BitsOf(trieq::CrExp10(x)) != BitsOf(ref_.Exp10(x)) && ++misrounded <= 5) {
      ADD_FAILURE() << "exp10(" << std::hexfloat << x << ")";
    }
  }
  EXPECT_EQ(misrounded, 0);
}

TEST_F(MpfrTest, NotANumberStaysNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(trieq::CrAtan(nan)));
  EXPECT_TRUE(std::isnan(trieq::CrExp10(nan)));
  EXPECT_TRUE(std::isnan(trieq::CrAtan(-nan)));
  EXPECT_TRUE(std::isnan(trieq::CrExp10(-nan)));
}

// The multiple-precision evaluations, from each precision up, on arguments
// of their whole range; fewer at the slow high precisions.
TEST_F(MpfrTest, AccurateEvaluationsAtEveryPrecision) {
  const int perLevel[trieq::cr_detail::kAccurateLevels] = {3000, 1000, 400, 100, 30};
  for (int level = 0; level < trieq::cr_detail::kAccurateLevels; ++level) {
    ArgRandom rnd(0x5eed0000u + level);
    int misrounded = 0;
    for (int k = 0; k < perLevel[level]; ++k) {
      // atan: 2^-29 <= x <= 2^60; exp10: 2^-56 <= |x|, -324 <= x <= 309,
      // half of them in the designs' ranges.
      const double xa = k % 2 ? rnd.LogUniform(-29, 59) : WarpArgument(rnd.LogUniform(0, 20),
                                                                       rnd.Uniform(8e3, 384e3));
      double xe = k % 2 ? rnd.Uniform(-324.0, 309.0) : rnd.Uniform(-24.0, 24.0) * 0.05;
      if (xe >= 0.0 && xe <= 23.0 && xe == static_cast<double>(static_cast<int>(xe))) xe += 0.5;
      const double a = trieq::cr_detail::AtanAccurate(xa, level);
      const double e = trieq::cr_detail::Exp10Accurate(xe, level);
      if (BitsOf(a) != BitsOf(ref_.Atan(xa)) && ++misrounded <= 5) {
        ADD_FAILURE() << "level " << level << " atan(" << std::hexfloat << xa << ") = " << a;
      }
      if (BitsOf(e) != BitsOf(ref_.Exp10(xe)) && ++misrounded <= 5) {
        ADD_FAILURE() << "level " << level << " exp10(" << std::hexfloat << xe << ") = " << e;
      }
    }
    EXPECT_EQ(misrounded, 0) << "level " << level;
  }
}

// Each evaluation alone, on the arguments of cr_args.h that it takes: what
// its rounding test decides is what MPFR says, and it decides almost
// everything (a 2^-64 bound leaves about 2^-10 open, a 2^-90 one 2^-36).
TEST_F(MpfrTest, EachEvaluationAloneRoundsAsMpfrAndDecidesAlmostAll) {
  using Evaluation = bool (*)(double, double*);
  struct Case {
    const char* name;
    Evaluation evaluate;
    bool isAtan;
    double maxOpenShare;
    double exp10From;  // the quick 10^x leaves results below 2^-1021 open
  };
  const Case cases[] = {
      {"AtanQuick", trieq::cr_detail::AtanQuick, true, 0.01, 0.0},
      {"AtanFast", trieq::cr_detail::AtanFast, true, 1e-4, 0.0},
      {"Exp10Quick", trieq::cr_detail::Exp10Quick, false, 0.01, -307.0},
      {"Exp10Fast", trieq::cr_detail::Exp10Fast, false, 1e-4, -324.0},
  };
  for (const Case& c : cases) {
    int taken = 0, open = 0, misrounded = 0;
    for (uint64_t i = 0; taken < 100000; ++i) {
      const double x = c.isAtan ? AtanArgument(i) : Exp10Argument(i);
      const double ax = x < 0.0 ? -x : x;
      const bool inRange = c.isAtan ? ax >= 0x1p-29 && ax <= 0x1p60
                                    : ax >= 0x1p-56 && x >= c.exp10From && x <= 309.0;
      if (!inRange) continue;
      ++taken;
      const double arg = c.isAtan ? ax : x;
      double got;
      if (!c.evaluate(arg, &got)) {
        ++open;
        continue;
      }
      const double want = c.isAtan ? ref_.Atan(arg) : ref_.Exp10(arg);
      if (BitsOf(got) != BitsOf(want) && ++misrounded <= 5) {
        ADD_FAILURE() << c.name << "(" << std::hexfloat << arg << ") = " << got << ", MPFR "
                      << want;
      }
    }
    std::printf("%s: %d arguments, %d left open, %d misrounded\n", c.name, taken, open,
                misrounded);
    EXPECT_EQ(misrounded, 0) << c.name;
    EXPECT_LE(open, c.maxOpenShare * taken) << c.name;
  }
}

// The tables are the double-doubles nearest the exact values.
class TableTest : public ::testing::Test {
 protected:
  TableTest() {
    mpfr_init2(v_, 400);
    mpfr_init2(t_, 400);
  }
  ~TableTest() override {
    mpfr_clear(v_);
    mpfr_clear(t_);
  }
  // Expects p to be {RN(v), RN(v - RN(v))}.
  void ExpectNearest(const Pair& p, const char* what, int index) {
    const double hi = mpfr_get_d(v_, MPFR_RNDN);
    mpfr_sub_d(t_, v_, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(t_, MPFR_RNDN);
    EXPECT_EQ(BitsOf(p.hi), BitsOf(hi)) << what << "[" << index << "]";
    EXPECT_EQ(BitsOf(p.lo), BitsOf(lo)) << what << "[" << index << "]";
  }
  mpfr_t v_;
  mpfr_t t_;
};

TEST_F(TableTest, ConstantsAreTheNearestDoubleDoubles) {
  namespace t = trieq::cr_tables;
  for (int i = 0; i <= 64; ++i) {
    mpfr_set_ui(v_, i, MPFR_RNDN);
    mpfr_div_ui(v_, v_, 64, MPFR_RNDN);
    mpfr_atan(v_, v_, MPFR_RNDN);
    ExpectNearest(t::kAtanOf64th[i], "atan(i/64)", i);
  }
  for (int j = 0; j < 128; ++j) {
    mpfr_set_ui(v_, j, MPFR_RNDN);
    mpfr_div_ui(v_, v_, 128, MPFR_RNDN);
    mpfr_ui_pow(v_, 2, v_, MPFR_RNDN);
    ExpectNearest(t::kExp2Of128th[j], "2^(j/128)", j);
  }
  for (int k = 1; k <= 8; ++k) {
    mpfr_set_si(v_, (k % 2) ? -1 : 1, MPFR_RNDN);
    mpfr_div_ui(v_, v_, 2 * k + 1, MPFR_RNDN);
    ExpectNearest(t::kAtanSeries[k - 1], "atan series", k);
  }
  mpfr_t ln10;
  mpfr_init2(ln10, 400);
  mpfr_set_ui(ln10, 10, MPFR_RNDN);
  mpfr_log(ln10, ln10, MPFR_RNDN);
  mpfr_set_ui(v_, 1, MPFR_RNDN);
  for (int k = 1; k <= 11; ++k) {
    mpfr_mul(v_, v_, ln10, MPFR_RNDN);
    mpfr_div_ui(v_, v_, k, MPFR_RNDN);
    ExpectNearest(t::kExp10Series[k - 1], "exp10 series", k);
  }
  mpfr_clear(ln10);
  mpfr_const_pi(v_, MPFR_RNDN);
  mpfr_div_ui(v_, v_, 2, MPFR_RNDN);
  ExpectNearest(t::kHalfPi, "pi/2", 0);

  // log10(2)/128 as three parts of at most 35 bits, and what they leave.
  mpfr_set_ui(v_, 2, MPFR_RNDN);
  mpfr_log10(v_, v_, MPFR_RNDN);
  mpfr_div_ui(v_, v_, 128, MPFR_RNDN);
  for (double part : t::kLog10Of2By128) {
    EXPECT_EQ(BitsOf(part) & ((uint64_t{1} << 18) - 1), 0u) << std::hexfloat << part;
    mpfr_sub_d(v_, v_, part, MPFR_RNDN);
  }
  mpfr_abs(v_, v_, MPFR_RNDN);
  EXPECT_LT(mpfr_cmp_ui_2exp(v_, 1, -118), 0);
}

}  // namespace
}  // namespace trieq_test
