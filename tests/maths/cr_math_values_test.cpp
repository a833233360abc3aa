// CrAtan and CrExp10 in this build: the same bits as MPFR's correctly
// rounded results over the arguments of cr_args.h (through their hash, which
// cr_math_mpfr_tests recomputes from MPFR on the 64-bit build), and the C
// standard's special values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "cr_args.h"
#include "support/cr_math.h"

namespace trieq_test {
namespace {

TEST(CrMathValues, SameBitsAsMpfrOnEveryArgument) {
  ResultHash atan;
  for (double x : AtanEdgeArguments()) atan.Add(trieq::CrAtan(x));
  for (uint64_t i = 0; i < kSuiteArguments; ++i) atan.Add(trieq::CrAtan(AtanArgument(i)));
  EXPECT_EQ(atan.Value(), kAtanSuiteHash) << "atan results hash to 0x" << std::hex
                                          << atan.Value();

  ResultHash exp10;
  for (double x : Exp10EdgeArguments()) exp10.Add(trieq::CrExp10(x));
  for (uint64_t i = 0; i < kSuiteArguments; ++i) exp10.Add(trieq::CrExp10(Exp10Argument(i)));
  EXPECT_EQ(exp10.Value(), kExp10SuiteHash) << "exp10 results hash to 0x" << std::hex
                                            << exp10.Value();
}

TEST(CrMathValues, SpecialValuesAsTheCStandardSays) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double halfPi = 1.5707963267948966;  // pi/2 rounded to nearest
  struct Case {
    double (*f)(double);
    double x;
    double want;
  };
  const Case cases[] = {
      {trieq::CrAtan, 0.0, 0.0},          {trieq::CrAtan, -0.0, -0.0},
      {trieq::CrAtan, inf, halfPi},       {trieq::CrAtan, -inf, -halfPi},
      {trieq::CrAtan, 0x1p-1074, 0x1p-1074}, {trieq::CrAtan, -0x1p-1074, -0x1p-1074},
      {trieq::CrExp10, 0.0, 1.0},         {trieq::CrExp10, -0.0, 1.0},
      {trieq::CrExp10, inf, inf},         {trieq::CrExp10, -inf, 0.0},
      {trieq::CrExp10, 400.0, inf},       {trieq::CrExp10, -400.0, 0.0},
      {trieq::CrExp10, 0x1p-1074, 1.0},   {trieq::CrExp10, -0x1p-1074, 1.0},
  };
  for (const Case& c : cases) {
    const double got = c.f(c.x);
    EXPECT_EQ(BitsOf(got), BitsOf(c.want)) << std::hexfloat << c.x << " -> " << got;
  }
  EXPECT_TRUE(std::isnan(trieq::CrAtan(nan)));
  EXPECT_TRUE(std::isnan(trieq::CrExp10(nan)));
}

// Whole powers of ten up to 10^22 are doubles; 10^23 = 5^23 2^23 lies halfway
// between two (5^23 has 54 bits), and goes to the one with the even last bit.
TEST(CrMathValues, WholePowersOfTenAreExactOrTiesToEven) {
  double exact = 1.0;
  for (int k = 0; k <= 22; ++k) {
    EXPECT_EQ(trieq::CrExp10(k), exact) << k;
    exact *= 10.0;  // exact up to 10^22
  }
  uint64_t five23 = 1;
  for (int k = 0; k < 23; ++k) five23 *= 5;
  const uint64_t down = (five23 - 1) / 2;  // the two 53-bit neighbours of 5^23 / 2
  const uint64_t even = down % 2 == 0 ? down : down + 1;
  EXPECT_EQ(trieq::CrExp10(23.0), static_cast<double>(even) * 0x1p24);
}

}  // namespace
}  // namespace trieq_test
