// The equaliser of one channel: how it starts, and what it does with its
// designs' results. It loads a band's section from exactly what the design
// computed, and only on success; a refusal leaves every section, its history
// and the working arrays alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "band_coeffs.h"
#include "engine/channel_eq.h"
#include "engine/iir_section.h"

namespace trieq {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct EqDeleter {
  void operator()(ChannelEq* eq) const { ChannelEq::Destroy(eq); }
};
using EqPtr = std::unique_ptr<ChannelEq, EqDeleter>;

EqPtr MakeEq(double rate) {
  EqPtr eq(ChannelEq::Create(rate));
  EXPECT_NE(eq, nullptr);
  return eq;
}

int32_t Design(ChannelEq& eq, Band band, double gainDb, double freq, double q = 2.0) {
  switch (band) {
    case Band::kLowShelf: return eq.DesignLowShelf(gainDb, freq);
    case Band::kHighShelf: return eq.DesignHighShelf(gainDb, freq);
    case Band::kPeak: return eq.DesignPeak(gainDb, freq, q);
  }
  return 99;
}

IirSection& SectionOf(ChannelEq& eq, Band band) {
  switch (band) {
    case Band::kLowShelf: return eq.LowShelf();
    case Band::kHighShelf: return eq.HighShelf();
    case Band::kPeak: return eq.Peak();
  }
  return eq.Peak();
}

Coeffs CoeffsOf(const IirSection& s) {
  return {{s.NumCoeffs()[0], s.NumCoeffs()[1], s.NumCoeffs()[2], s.DenCoeffs()[0],
           s.DenCoeffs()[1]}};
}

std::vector<double> Scratch(const ChannelEq& eq) {
  std::vector<double> v(eq.NumScratch(), eq.NumScratch() + ChannelEq::kOrder);
  v.insert(v.end(), eq.DenScratch(), eq.DenScratch() + ChannelEq::kOrder);
  return v;
}

void LoadKnown(IirSection& s) {
  const double num[3] = {0.25, 0.375, 0.5};
  const double den[2] = {0.25, 0.125};
  s.LoadDenominator(den);
  s.LoadNumerator(num);
}

TEST(ChannelEq, StartsAsPassThroughWithItsSamplePeriod) {
  const struct {
    double rate;
    double period;
  } cases[] = {{44100.0, 2.2675736961451248e-05}, {48000.0, 2.0833333333333333e-05}};
  for (const auto& c : cases) {
    ChannelEq* eq = ChannelEq::Create(c.rate);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->SamplePeriod(), c.period);
    EXPECT_EQ(std::vector<double>(eq->DenScratch(), eq->DenScratch() + 3),
              (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(std::vector<double>(eq->NumScratch(), eq->NumScratch() + 3),
              (std::vector<double>{1, 0, 0}));
    for (IirSection* s : {&eq->LowShelf(), &eq->HighShelf(), &eq->Peak()}) {
      std::vector<double> x = {0.5, -0.75, 1e-30, 123.0};
      s->Process(x.data(), 4);
      EXPECT_EQ(x, (std::vector<double>{0.5, -0.75, 1e-30, 123.0}));
    }
    ChannelEq::Destroy(eq);
  }
}

// Each band's design lands, bit for bit as the design computed it, in that
// band's section and in no other.
TEST(ChannelEq, LoadsWhatTheDesignComputedIntoItsBandsSection) {
  for (double rate : {44100.0, 96000.0}) {
    for (Band band : kEveryBand) {
      for (double gainDb : {-11.0, 7.0}) {
        SCOPED_TRACE(testing::Message() << Name(band) << " " << gainDb << " dB at " << rate);
        EqPtr eq = MakeEq(rate);
        for (Band other : kEveryBand) LoadKnown(SectionOf(*eq, other));
        Coeffs want{};
        ASSERT_EQ(DesignCoeffs(band, rate, gainDb, 1500.0, 4.0, &want), kDesignOk);
        ASSERT_EQ(Design(*eq, band, gainDb, 1500.0, 4.0), kDesignOk);
        for (Band other : kEveryBand) {
          const Coeffs got = CoeffsOf(SectionOf(*eq, other));
          EXPECT_TRUE(got.SameBits(other == band ? want : Coeffs{{0.25, 0.375, 0.5, 0.25, 0.125}}))
              << Name(other);
        }
      }
    }
  }
}

// A refused design leaves the section's coefficients and history exactly as
// they were; the section is first given a real design and some history. A
// refusal before the design's own step also leaves the working arrays alone.
struct Refusal {
  Band band;
  double rate, gainDb, freq, q;
  int32_t result;
};

const Refusal kRefusals[] = {
    // gain range, checked first
    {Band::kLowShelf, 44100, 24.000000001, 1000, 2, kGainOutOfRange},
    {Band::kHighShelf, 44100, -24.000000001, 1000, 2, kGainOutOfRange},
    {Band::kPeak, 44100, kNaN, 1000, 2, kGainOutOfRange},
    {Band::kLowShelf, 44100, kInf, 1000, 2, kGainOutOfRange},
    {Band::kHighShelf, 44100, -kInf, 1000, 2, kGainOutOfRange},
    {Band::kPeak, 44100, 30, 1000, 50, kGainOutOfRange},
    {Band::kPeak, 44100, 25, 1000, 0, kGainOutOfRange},
    {Band::kPeak, 0, 30, 0, 2, kGainOutOfRange},
    // the peak's sharpness
    {Band::kPeak, 44100, 5, 1000, 0.999, kSharpnessOutOfRange},
    {Band::kPeak, 44100, 5, 1000, 18.0001, kSharpnessOutOfRange},
    {Band::kPeak, 44100, 5, 1000, kNaN, kSharpnessOutOfRange},
    {Band::kPeak, 44100, 5, 0, -2, kSharpnessOutOfRange},
    // unusable sample rate
    {Band::kLowShelf, 0, 6, 1000, 2, kSampleRateOutOfRange},
    {Band::kHighShelf, kNaN, 6, 1000, 2, kSampleRateOutOfRange},
    {Band::kPeak, -44100, 6, 1000, 2, kSampleRateOutOfRange},
    // frequencies that are not a finite number above 0
    {Band::kLowShelf, 44100, 6, 0, 2, kFrequencyOutOfRange},
    {Band::kHighShelf, 44100, -6, -1000, 2, kFrequencyOutOfRange},
    {Band::kPeak, 44100, 6, kNaN, 2, kFrequencyOutOfRange},
    {Band::kPeak, 44100, 6, kInf, 2, kFrequencyOutOfRange},
    {Band::kLowShelf, 44100, 6, -0.0, 2, kFrequencyOutOfRange},
    // no real solution: shelves past their frequency limit, peak gains the
    // bandwidth-gain rule cannot serve
    {Band::kHighShelf, 44100, 24, 0.30 * 44100, 2, kNoRealSolution},
    {Band::kHighShelf, 44100, -11, 0.50 * 44100, 2, kNoRealSolution},
    {Band::kHighShelf, 44100, 10, 0.54 * 44100, 2, kNoRealSolution},
    {Band::kLowShelf, 44100, -24, 0.32 * 44100, 2, kNoRealSolution},
    {Band::kLowShelf, 44100, 20, 0.56 * 44100, 2, kNoRealSolution},
    {Band::kPeak, 44100, 1.5, 1000, 2, kNoRealSolution},
    {Band::kPeak, 44100, -0.5, 1000, 2, kNoRealSolution},
    {Band::kPeak, 44100, 3.005, 1000, 2, kNoRealSolution},
    {Band::kPeak, 44100, -3.01, 1000, 2, kNoRealSolution},
    // G / sqrt(2) is not above 1 up to 10 log10(2) = 3.0102999566 dB
    {Band::kPeak, 44100, 3.0102999, 1000, 2, kNoRealSolution},
    {Band::kPeak, 44100, -3.0102999, 1000, 2, kNoRealSolution},
    {Band::kPeak, 44100, -3.0000001, 1000, 2, kNoRealSolution},
};

TEST(DesignProcedure, RefusalsLeaveTheSectionAlone) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(testing::Message() << Name(c.band) << " rate " << c.rate << " gain " << c.gainDb
                                    << " freq " << c.freq << " q " << c.q);
    EqPtr eq = MakeEq(c.rate);
    IirSection& s = SectionOf(*eq, c.band);
    // Known coefficients and some history to keep.
    LoadKnown(s);
    std::vector<double> x = {0.5, -0.25, 0.125};
    s.Process(x.data(), 3);
    const Coeffs before = CoeffsOf(s);
    const std::vector<double> inBefore(s.InHistory(), s.InHistory() + 3);
    const std::vector<double> outBefore(s.OutHistory(), s.OutHistory() + 2);
    const std::vector<double> scratchBefore = Scratch(*eq);

    EXPECT_EQ(Design(*eq, c.band, c.gainDb, c.freq, c.q), c.result);
    EXPECT_TRUE(CoeffsOf(s).SameBits(before));
    EXPECT_EQ(std::vector<double>(s.InHistory(), s.InHistory() + 3), inBefore);
    EXPECT_EQ(std::vector<double>(s.OutHistory(), s.OutHistory() + 2), outBefore);
    if (c.result != kNoRealSolution) {
      EXPECT_EQ(Scratch(*eq), scratchBefore);
    }
  }
}

TEST(DesignProcedure, ZeroGainLoadsPassThroughWhateverElse) {
  const struct {
    Band band;
    double rate, gainDb, freq, q;
  } cases[] = {
      {Band::kLowShelf, 44100, 0.0, 1000, 2},  {Band::kHighShelf, 44100, -0.0, 1000, 2},
      {Band::kPeak, 44100, 0.0, 1000, 50},     {Band::kPeak, 44100, -0.0, 1000, 0},
      {Band::kPeak, 0, 0.0, kNaN, kNaN},       {Band::kLowShelf, 44100, 0.0, -5, 2},
  };
  for (const auto& c : cases) {
    EqPtr eq = MakeEq(c.rate);
    IirSection& s = SectionOf(*eq, c.band);
    LoadKnown(s);
    EXPECT_EQ(Design(*eq, c.band, c.gainDb, c.freq, c.q), kDesignOk) << Name(c.band);
    EXPECT_TRUE(CoeffsOf(s).SameBits({{1.0, 0.0, 0.0, 0.0, 0.0}})) << Name(c.band);
  }
}

TEST(DesignProcedure, RedesignAtZeroGainPassesInputUnchanged) {
  EqPtr eq = MakeEq(44100.0);
  for (Band band : kEveryBand) {
    IirSection& s = SectionOf(*eq, band);
    ASSERT_EQ(Design(*eq, band, 6.0, 1000.0), kDesignOk);
    std::vector<double> warm(64, 0.3);
    s.Process(warm.data(), 64);
    ASSERT_EQ(Design(*eq, band, 0.0, 1000.0), kDesignOk);
    // History still holds the +6 dB run, but the zero coefficients ignore it.
    std::vector<double> x = {0.1, -0.7, 0.25, 1e-20, -3.5};
    const std::vector<double> in = x;
    s.Process(x.data(), 5);
    EXPECT_EQ(x, in) << Name(band);
  }
}

// A cut is the reciprocal of the boost of the same size: exchanging and
// re-normalising the +g coefficients gives the -g ones, and the two sections
// in cascade give back their input.
TEST(Designs, CutUndoesBoost) {
  EqPtr boost = MakeEq(44100.0);
  EqPtr cut = MakeEq(44100.0);
  for (Band band : kEveryBand) {
    for (int g = 1; g <= 24; ++g) {
      SCOPED_TRACE(testing::Message() << Name(band) << " " << g << " dB");
      ASSERT_EQ(Design(*boost, band, g, 1000.0, 3.0), kDesignOk);
      ASSERT_EQ(Design(*cut, band, -g, 1000.0, 3.0), kDesignOk);
      const Coeffs b = CoeffsOf(SectionOf(*boost, band));
      const Coeffs c = CoeffsOf(SectionOf(*cut, band));
      const double b0 = b.c[0];
      const double recip[5] = {1.0 / b0, b.c[3] / b0, b.c[4] / b0, b.c[1] / b0, b.c[2] / b0};
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.c[i], recip[i], 1e-9 * (1.0 + std::fabs(recip[i])));

      std::vector<double> x(2000);
      for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i);
        x[i] = std::sin(0.05 * t) + 0.3 * std::sin(0.9 * t);
      }
      const std::vector<double> in = x;
      SectionOf(*boost, band).Process(x.data(), 2000);
      SectionOf(*cut, band).Process(x.data(), 2000);
      // The sections remember floats, so the round trip holds to float accuracy
      // scaled by the boost.
      for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], in[i], 2e-5 * std::pow(10.0, g / 20.0));
    }
  }
}

// Every setting is either refused, with the section untouched, or gives finite
// coefficients with both poles strictly inside the unit circle.
TEST(Designs, SweepOverAllSettingsIsRefusedOrStable) {
  std::vector<double> freqs;
  for (double f = 1e-3; f < 2.0e6; f *= 1.35) freqs.push_back(f);
  const double rates[] = {1.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  long designed = 0, refused = 0;
  double worstRadius = 0.0;
  for (double rate : rates) {
    EqPtr eq = MakeEq(rate);
    for (Band band : kEveryBand) {
      const int qMax = band == Band::kPeak ? 18 : 1;
      for (int q = 1; q <= qMax; ++q) {
        for (int g = -24; g <= 24; ++g) {
          for (double f : freqs) {
            IirSection& s = SectionOf(*eq, band);
            LoadKnown(s);
            const Coeffs before = CoeffsOf(s);
            const int32_t r = Design(*eq, band, g, f, q);
            const Coeffs after = CoeffsOf(s);
            if (r == kDesignOk) {
              ++designed;
              for (double v : after.c) ASSERT_TRUE(std::isfinite(v));
              const double radius = PoleRadius(after);
              worstRadius = std::max(worstRadius, radius);
              ASSERT_LT(radius, 1.0) << Name(band) << " g " << g << " f " << f << " q " << q
                                     << " rate " << rate;
            } else {
              ++refused;
              ASSERT_TRUE(r == kNoRealSolution) << r;
              ASSERT_TRUE(after.SameBits(before));
            }
          }
        }
      }
    }
  }
  std::printf("designed %ld, refused %ld, largest pole radius %.17g\n", designed, refused,
              worstRadius);
  EXPECT_GT(designed, refused);
}

}  // namespace
}  // namespace trieq
