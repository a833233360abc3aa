// Sections: the recursion's order of evaluation, its single-precision memory,
// and block-split equivalence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/channel_eq.h"
#include "engine/iir_section.h"

namespace trieq {
namespace {

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct SectionDeleter {
  void operator()(IirSection* s) const { IirSection::Destroy(s); }
};
using SectionPtr = std::unique_ptr<IirSection, SectionDeleter>;

SectionPtr MakeSection(std::initializer_list<double> num, std::initializer_list<double> den) {
  std::vector<double> n(num), d(den);
  SectionPtr s(IirSection::Create(n.data(), d.data()));
  EXPECT_NE(s, nullptr);
  return s;
}

SectionPtr PassThrough() { return MakeSection({1.0, 0.0, 0.0}, {0.0, 0.0}); }

TEST(IirSection, PassThroughReturnsFiniteInputAndRemembersFloats) {
  SectionPtr s = PassThrough();
  std::vector<double> x = {0.1, -0.25, 0.001};
  s->Process(x.data(), static_cast<int32_t>(x.size()));
  EXPECT_EQ(x, (std::vector<double>{0.1, -0.25, 0.001}));
  EXPECT_EQ(s->InHistory()[0], 0.0010000000474974513);
  EXPECT_EQ(s->InHistory()[1], 0.0010000000474974513);
  EXPECT_EQ(s->InHistory()[2], -0.25);
  EXPECT_EQ(s->OutHistory()[0], 0.0010000000474974513);
  EXPECT_EQ(s->OutHistory()[1], -0.25);

  const double tiny = std::numeric_limits<double>::denorm_min();
  std::vector<double> edge = {1e30, -1e-300, tiny, -tiny, 3.0e38, -0.0};
  const std::vector<double> in = edge;
  s = PassThrough();
  s->Process(edge.data(), static_cast<int32_t>(edge.size()));
  for (size_t i = 0; i + 1 < in.size(); ++i) EXPECT_EQ(Bits(edge[i]), Bits(in[i])) << i;
  // -0 + 0 is +0: a negative zero comes out positive.
  EXPECT_EQ(Bits(edge.back()), Bits(0.0));
}

// The section's worked examples: the delayed sample re-enters narrowed to a
// float; a pole at 0.5 halves every step.
TEST(IirSection, DelayedValuesComeBackAsFloats) {
  struct Case {
    std::vector<double> num, den, in, out;
  };
  const Case cases[] = {
      {{0, 1, 0}, {0, 0}, {0.1, 0, 0}, {0, 0.100000001490116119384765625, 0}},
      {{1, 0, 0}, {-0.5, 0}, {1, 0, 0, 0}, {1, 0.5, 0.25, 0.125}},
  };
  for (const Case& c : cases) {
    SectionPtr s(IirSection::Create(c.num.data(), c.den.data()));
    std::vector<double> x = c.in;
    s->Process(x.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(x, c.out);
  }
}

// Golden values, written by golden/section_golden.py (the section_golden test
// checks that it still gives exactly these lines): IEEE binary64 arithmetic
// (Python floats) in the order ((((b0 x) + (b2 x2)) + (b1 x1)) - (a1 y1)) -
// (a2 y2), with x1, x2, y1, y2 rounded to binary32 as they enter the history.
// Coefficients: the ten-digit rows of the coefficient tables in the worked
// examples of the high shelf design (+6 dB at 1 kHz / 44.1 kHz) for samples
// 0..23, then of the peak design (+6 dB, q 2) loaded between calls for
// samples 24..47. Input: random.Random(7).uniform(-1, 1), 48 draws. Adding b1
// before b2, or a2 before a1, changes some of these bits; keeping double
// history changes most of them.
constexpr double kShelfNum[] = {0x1.f64f01db4c6c7p+0, -0x1.c882209d14b48p+1, 0x1.a4306c596f880p+0};
constexpr double kShelfDen[] = {-0x1.c73a44dfd8ee2p+0, 0x1.a16ae3bada43fp-1};
constexpr double kPeakNum[] = {0x1.051308f58bcc9p+0, -0x1.f0c0a6ca6ad90p+0, 0x1.e1750e1efc9a7p-1};
constexpr double kPeakDen[] = {-0x1.f0c0a6ca6ad90p+0, 0x1.eb9b200a1433ap-1};
constexpr double kGoldenIn[48] = {
    -0x1.68ca5e0d58b24p-2, -0x1.6587cb4d766c8p-1, 0x1.351d220c5c7fcp-2,
    -0x1.b5d34316e07c0p-1, 0x1.25f2046063a00p-4, -0x1.1311b06ace67cp-2,
    -0x1.c49bee0b8ed14p-1, 0x1.e74ee6deceb80p-7, -0x1.d99abcf4ffae6p-1,
    -0x1.0fc98b29e5570p-3, -0x1.b877d1e131f48p-1, -0x1.a31c20b97748ap-1,
    -0x1.352b5de1bc450p-3, 0x1.4eb252c860c96p-1, -0x1.813a0f06b9f7ep-1,
    -0x1.1b673eaf47a68p-1, 0x1.04fbb5953f48cp-2, 0x1.ca743687eb186p-1,
    0x1.3bd04d2bcc158p-3, -0x1.a7325fe69c3b0p-3, 0x1.e7af6b1c4c68cp-1,
    -0x1.d04ca138bf348p-1, 0x1.6f125b110bdf4p-1, -0x1.aee15394b34dcp-2,
    -0x1.6c48653acace2p-1, -0x1.876178b6ec4cep-1, -0x1.883aae7092facp-2,
    0x1.43b6a0d74bdd4p-1, -0x1.46efa9f2cf122p-1, 0x1.4e3bf92474e68p-3,
    0x1.1c7eaa301850cp-2, -0x1.05546fe70eca4p-2, 0x1.871f66d933900p-4,
    -0x1.bfb43f37c2c7ap-1, -0x1.c2f7e930c44b4p-1, -0x1.2d1928c0757d8p-1,
    0x1.71758a881ed14p-2, -0x1.2894f8720f120p-3, -0x1.7ca06888ce510p-2,
    0x1.5e761dd8cd4f0p-3, -0x1.7f837a8dbd5b0p-4, -0x1.9a13c2c0671dcp-2,
    0x1.2d71d0970298cp-1, 0x1.978a64c7a2ea0p-2, -0x1.060b907585c68p-1,
    0x1.30d6ea99ba408p-3, 0x1.9cd1cbf5ff900p-5, 0x1.80240b2bf702ep-1,
};
constexpr double kGoldenOut[48] = {
    -0x1.61f616bf869ebp-1, -0x1.57c9db0a71773p+0, 0x1.5c3128a664eb4p-1,
    -0x1.98b46dbaefe0ep+0, 0x1.2bb642495b582p-2, -0x1.754c6bf072ce8p-2,
    -0x1.8bab996f94428p+0, 0x1.28ca0438bf145p-2, -0x1.8b25f0d63ee5ap+0,
    0x1.4faee06b27bcap-4, -0x1.542f39a52b1d0p+0, -0x1.2f834e2aad1ddp+0,
    0x1.7d774148cdca0p-3, 0x1.c678e87b2afd6p+0, -0x1.0ced688fe740bp+0,
    -0x1.4a489c4fb9804p-1, 0x1.e5ab9ff10cb18p-1, 0x1.1379427036e5ap+1,
    0x1.298345d5f073ep-1, -0x1.a7ed3140f37b0p-3, 0x1.02343fac62c5ep+1,
    -0x1.c2800f53c900bp+0, 0x1.6e351a97b97dcp+0, -0x1.c8ff5f7d2d798p-1,
    -0x1.2b9310fe0ddeep+1, -0x1.bd5273c4b2d2cp+1, -0x1.052097e8246ffp+2,
    -0x1.f42889fb3fcbcp+1, -0x1.79c8e85075219p+2, -0x1.6cf2caafd5a9ap+2,
    -0x1.81fca0b607dfcp+2, -0x1.b7e90a36df846p+2, -0x1.ac5c760daf5d1p+2,
    -0x1.ed1c6507e6c78p+2, -0x1.e8b3c2d44a4bep+2, -0x1.c8737b12b1e7dp+2,
    -0x1.74e7fd63a96cbp+2, -0x1.76fbbcf1795e7p+2, -0x1.6224806c91afcp+2,
    -0x1.1687bb366d689p+2, -0x1.f455c1ebaadb4p+1, -0x1.bc6bc9c5a2dc0p+1,
    -0x1.b1d4a2c04454ep+0, -0x1.1159d3a4318b2p+0, -0x1.2f7612662f6f3p+0,
    0x1.f4303bbbfb728p-3, 0x1.c9699f0f658b4p-1, 0x1.273793c7e7fd4p+1,
};

// Runs the golden input through a section in blocks of the given sizes
// (cycled), loading the peak coefficients once sample 24 is reached; a block
// that would cross sample 24 is cut there.
std::vector<double> RunGolden(const std::vector<int>& blockSizes) {
  SectionPtr s(IirSection::Create(kShelfNum, kShelfDen));
  std::vector<double> x(std::begin(kGoldenIn), std::end(kGoldenIn));
  int at = 0;
  for (size_t b = 0; at < 48; ++b) {
    int n = blockSizes[b % blockSizes.size()];
    if (at < 24 && at + n > 24) n = 24 - at;
    if (at + n > 48) n = 48 - at;
    if (at == 24) {
      s->LoadDenominator(kPeakDen);
      s->LoadNumerator(kPeakNum);
    }
    s->Process(x.data() + at, n);
    at += n;
  }
  EXPECT_EQ(Bits(s->InHistory()[0]), Bits(0x1.80240cp-1));
  EXPECT_EQ(Bits(s->InHistory()[1]), Bits(0x1.80240cp-1));
  EXPECT_EQ(Bits(s->InHistory()[2]), Bits(0x1.9cd1ccp-5));
  EXPECT_EQ(Bits(s->OutHistory()[0]), Bits(0x1.273794p+1));
  EXPECT_EQ(Bits(s->OutHistory()[1]), Bits(0x1.c969ap-1));
  return x;
}

TEST(IirSection, GoldenOutputInAnySplitAcrossACoefficientChange) {
  const std::vector<std::vector<int>> splits = {{48}, {1}, {24}, {7}, {5, 11, 2}, {13, 1, 3}};
  for (const auto& split : splits) {
    const std::vector<double> y = RunGolden(split);
    for (int i = 0; i < 48; ++i) {
      ASSERT_EQ(Bits(y[i]), Bits(kGoldenOut[i])) << "sample " << i << ", first block " << split[0];
    }
  }
}

TEST(IirSection, EmptyOrNegativeCountChangesNothing) {
  SectionPtr s(IirSection::Create(kShelfNum, kShelfDen));
  std::vector<double> x(std::begin(kGoldenIn), std::begin(kGoldenIn) + 5);
  s->Process(x.data(), 5);
  const std::vector<double> hIn(s->InHistory(), s->InHistory() + 3);
  const std::vector<double> hOut(s->OutHistory(), s->OutHistory() + 2);
  std::vector<double> buffer = {1.0, 2.0};
  for (int32_t count : {0, -1, -4096}) {
    s->Process(buffer.data(), count);
    EXPECT_EQ(buffer, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(std::vector<double>(s->InHistory(), s->InHistory() + 3), hIn);
    EXPECT_EQ(std::vector<double>(s->OutHistory(), s->OutHistory() + 2), hOut);
  }
}

TEST(IirSection, LoadingCoefficientsKeepsHistory) {
  SectionPtr s(IirSection::Create(kShelfNum, kShelfDen));
  std::vector<double> x(std::begin(kGoldenIn), std::begin(kGoldenIn) + 9);
  s->Process(x.data(), 9);
  const std::vector<double> hIn(s->InHistory(), s->InHistory() + 3);
  const std::vector<double> hOut(s->OutHistory(), s->OutHistory() + 2);
  s->LoadDenominator(kPeakDen);
  s->LoadNumerator(kPeakNum);
  EXPECT_EQ(std::vector<double>(s->InHistory(), s->InHistory() + 3), hIn);
  EXPECT_EQ(std::vector<double>(s->OutHistory(), s->OutHistory() + 2), hOut);
  EXPECT_EQ(std::vector<double>(s->NumCoeffs(), s->NumCoeffs() + 3),
            std::vector<double>(std::begin(kPeakNum), std::end(kPeakNum)));
  EXPECT_EQ(std::vector<double>(s->DenCoeffs(), s->DenCoeffs() + 2),
            std::vector<double>(std::begin(kPeakDen), std::end(kPeakDen)));
}

}  // namespace
}  // namespace trieq
