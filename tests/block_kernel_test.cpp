// The block kernel against the literal form, bit for bit: every channel count,
// every set of bands, block lengths around the pipeline's ramps and the
// largest block, re-designs between blocks, inputs at the edges of the float
// range, and a ring-down into subnormals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/block_kernel.h"
#include "engine/channel_eq.h"

namespace trieq {
namespace {

uint32_t FloatBits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
uint64_t DoubleBits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
float FloatOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Which bands are on, as the run orders them: low shelf, high shelf, peak.
struct BandSet {
  bool low, high, peak;
  std::string Name() const {
    return std::string(low ? "L" : "") + (high ? "H" : "") + (peak ? "P" : "");
  }
};
const BandSet kBandSets[] = {{true, false, false}, {false, true, false}, {false, false, true},
                             {true, true, false},  {true, false, true},  {false, true, true},
                             {true, true, true}};

// Two channels' equalisers and the enabled sections of each, in order.
class Equalisers {
 public:
  explicit Equalisers(const BandSet& on) : on_(on) {
    for (ChannelEq*& eq : eqs_) eq = ChannelEq::Create(44100.0);
    for (int c = 0; c < 2; ++c) {
      if (on.low) sections_[c][count_] = &eqs_[c]->LowShelf();
      if (on.high) sections_[c][count_ + on.low] = &eqs_[c]->HighShelf();
      if (on.peak) sections_[c][count_ + on.low + on.high] = &eqs_[c]->Peak();
    }
    count_ = on.low + on.high + on.peak;
  }
  ~Equalisers() {
    for (ChannelEq* eq : eqs_) ChannelEq::Destroy(eq);
  }
  Equalisers(const Equalisers&) = delete;
  Equalisers& operator=(const Equalisers&) = delete;

  // The enabled bands at a frequency (0: each band's own), as band control
  // designs them; the second channel a little apart, so that a lane mix-up
  // shows.
  void Design(double hz) {
    for (int c = 0; c < 2; ++c) {
      const double apart = c == 0 ? 1.0 : 1.03;
      if (on_.low) eqs_[c]->DesignLowShelf(6.0, (hz > 0 ? hz : 100.0) * apart);
      if (on_.high) eqs_[c]->DesignHighShelf(-4.0, (hz > 0 ? hz : 8000.0) * apart);
      if (on_.peak) eqs_[c]->DesignPeak(3.0 + c, (hz > 0 ? hz : 1000.0) * apart, 2.0);
    }
  }

  // The definition: widen each channel, run the sections over it one after
  // the other (first channel, then second, band by band), narrow.
  void Literal(float* block, int channels, int32_t frames) {
    std::vector<double> work[2];
    for (int c = 0; c < channels; ++c) {
      work[c].resize(static_cast<size_t>(frames));
      for (int32_t i = 0; i < frames; ++i) work[c][i] = block[i * channels + c];
    }
    for (int k = 0; k < count_; ++k) {
      for (int c = 0; c < channels; ++c) sections_[c][k]->Process(work[c].data(), frames);
    }
    for (int c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < frames; ++i) block[i * channels + c] = static_cast<float>(work[c][i]);
    }
  }

  void Kernel(float* block, int channels, int32_t frames) {
    FilterInterleaved(block, channels, sections_, count_, frames);
  }

  // Every history value of every enabled section, as bits.
  std::vector<uint64_t> Histories(int channels) const {
    std::vector<uint64_t> h;
    for (int c = 0; c < channels; ++c) {
      for (int k = 0; k < count_; ++k) {
        for (int i = 0; i < 3; ++i) h.push_back(DoubleBits(sections_[c][k]->InHistory()[i]));
        for (int i = 0; i < 2; ++i) h.push_back(DoubleBits(sections_[c][k]->OutHistory()[i]));
      }
    }
    return h;
  }

  IirSection& Section(int channel, int k) { return *sections_[channel][k]; }
  int Count() const { return count_; }

 private:
  BandSet on_;
  ChannelEq* eqs_[2] = {nullptr, nullptr};
  IirSection* sections_[kMaxKernelChannels][kMaxKernelSections] = {};
  int count_ = 0;
};

// Index of the first sample whose bits differ, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (FloatBits(a[i]) != FloatBits(b[i])) return static_cast<long>(i);
  }
  return -1;
}

// Uniform noise in (-1, 1) from a fixed seed.
std::vector<float> Noise(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  for (float& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
  }
  return v;
}

// Where the two may differ: nowhere, or (`nanPayloads`) in the payload and
// sign of a NaN, once an input NaN has entered that channel. Then two NaNs
// meet in one operation (the input's and one already in the history, or one
// made by an invalid operation such as inf - inf), and which of the two comes
// out depends on which operand the compiler put first: the order of
// evaluation fixes the numbers, not the choice between two NaNs.
bool Allowed(float kernel, float literal, bool nanAfterInputNan) {
  if (FloatBits(kernel) == FloatBits(literal)) return true;
  return nanAfterInputNan && std::isnan(kernel) && std::isnan(literal);
}

// The same stream, in blocks of `blockFrames`, through the literal form and
// through the kernel, each on its own equalisers; with `sweepEvery` > 0 every
// band is re-designed at a new frequency before every sweepEvery-th block.
// Expects the same bits in every sample and in every history value after
// every block (but see Allowed). Returns how many samples differed only in a
// NaN's payload or sign.
int ExpectSameStream(const BandSet& on, int channels, int32_t blockFrames, int blocks,
                     int sweepEvery, const std::vector<float>& input, bool nanPayloads = false) {
  Equalisers literal(on), kernel(on);
  literal.Design(0.0);
  kernel.Design(0.0);
  std::vector<float> a = input, b = input;
  for (int n = 0; n < blocks; ++n) {
    if (sweepEvery > 0 && n % sweepEvery == 0 && n > 0) {
      const double hz = 150.0 + 900.0 * n + 0.37;
      literal.Design(hz);
      kernel.Design(hz);
    }
    const size_t offset = static_cast<size_t>(n) * blockFrames * channels;
    literal.Literal(a.data() + offset, channels, blockFrames);
    kernel.Kernel(b.data() + offset, channels, blockFrames);
    const std::vector<uint64_t> hk = kernel.Histories(channels), hl = literal.Histories(channels);
    if (!nanPayloads) {
      EXPECT_EQ(hk, hl) << "after block " << n;
    } else {
      for (size_t i = 0; i < hk.size(); ++i) {
        double k, l;
        std::memcpy(&k, &hk[i], sizeof k);
        std::memcpy(&l, &hl[i], sizeof l);
        EXPECT_TRUE(hk[i] == hl[i] || (std::isnan(k) && std::isnan(l)))
            << "history value " << i << " after block " << n;
      }
    }
  }
  int nanDifferences = 0;
  bool inputNan[2] = {false, false};
  for (size_t i = 0; i < a.size(); ++i) {
    const int c = static_cast<int>(i % static_cast<size_t>(channels));
    inputNan[c] = inputNan[c] || std::isnan(input[i]);
    EXPECT_TRUE(Allowed(b[i], a[i], nanPayloads && inputNan[c]))
        << "sample " << i << ": 0x" << std::hex << FloatBits(b[i]) << ", literal 0x"
        << FloatBits(a[i]);
    if (FloatBits(b[i]) != FloatBits(a[i])) ++nanDifferences;
    if (::testing::Test::HasFailure()) break;
  }
  return nanDifferences;
}

TEST(BlockKernel, SameBitsAsLiteralForEveryChannelBandSetAndBlockLength) {
  // 1 to 17 frames: shorter than the pipeline's fill (4 iterations for two
  // sections, 8 for three), then the unrolled rounds of eight ending at each
  // of their eight places for one, two and three sections; 24 and 25 after a
  // further round.
  const int32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 25, 1001, 4095, 4096};
  for (int channels : {1, 2}) {
    for (const BandSet& on : kBandSets) {
      for (int32_t length : lengths) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s), bands " + on.Name() + ", blocks of " +
                     std::to_string(length));
        // Short blocks: many of them, so that histories carry over the ramps.
        const int blocks = length < 16 ? 40 : 3;
        const std::vector<float> input =
            Noise(static_cast<size_t>(length) * blocks * channels, 7u + length);
        ExpectSameStream(on, channels, length, blocks, 0, input);
        ExpectSameStream(on, channels, length, blocks, 1, input);  // swept
      }
    }
  }
}

// Values at the edges of the float range among ordinary noise: each block
// starts with noise and meets one kind of edge value somewhere.
TEST(BlockKernel, SameBitsAsLiteralAtTheEdgesOfTheFloatRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    std::vector<float> values;
    bool nanPayloads;
  } edges[] = {
      {"largest floats", {FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX}, false},
      {"subnormals", {tiny, -tiny, FLT_MIN / 3.0f, -FLT_MIN / 7.0f, 0.0f, -0.0f}, false},
      {"negative zeros", {-0.0f, -0.0f, -0.0f, -0.0f}, false},
      {"infinities", {inf, 0.5f, -inf, 0.25f}, false},
      // Quiet and signalling NaNs with payloads and both signs.
      {"NaNs", {FloatOf(0x7fc00001u), FloatOf(0xffa00002u), 0.5f, FloatOf(0x7f800003u)}, true},
  };
  for (int channels : {1, 2}) {
    for (const BandSet& on : kBandSets) {
      for (const auto& edge : edges) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s), bands " + on.Name() + ", " +
                     edge.name);
        const int32_t length = 257;
        std::vector<float> input = Noise(static_cast<size_t>(length) * 4 * channels, 99u);
        // In the second block, in the second channel only where there is one
        // (a lane mix-up shows), and across the third block's boundary.
        for (size_t i = 0; i < edge.values.size(); ++i) {
          input[(length + 100 + i) * channels + (channels - 1)] = edge.values[i];
          input[(3 * length - 2 + i) * channels] = edge.values[i];
        }
        const int nanDifferences = ExpectSameStream(on, channels, length, 4, 2, input, edge.nanPayloads);
        if (edge.nanPayloads) RecordProperty("nan_payload_differences_" + std::to_string(channels) + on.Name(), nanDifferences);
      }
    }
  }
}

// An impulse decaying for 20 blocks: the sections' histories and the output
// pass through the subnormal floats down to zero.
TEST(BlockKernel, SameBitsAsLiteralThroughARingDownIntoSubnormals) {
  for (int channels : {1, 2}) {
    for (const BandSet& on : kBandSets) {
      SCOPED_TRACE(std::to_string(channels) + " channel(s), bands " + on.Name());
      const int32_t length = 4096;
      const int blocks = 20;
      std::vector<float> input(static_cast<size_t>(length) * blocks * channels, 0.0f);
      for (int c = 0; c < channels; ++c) input[c] = 1.0f;
      ExpectSameStream(on, channels, length, blocks, 0, input);

      // The case is only worth its name if the literal output does go
      // through the subnormals.
      Equalisers literal(on);
      literal.Design(0.0);
      std::vector<float> out = input;
      for (int n = 0; n < blocks; ++n) {
        literal.Literal(out.data() + static_cast<size_t>(n) * length * channels, channels, length);
      }
      int subnormal = 0;
      for (float v : out) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
      EXPECT_GT(subnormal, 0);
    }
  }
}

// Sections whose input history is not their predecessor's output history
// (each filtered something on its own before): the kernel still gives the
// literal result.
// Out of step in both remembered values (each section fed its own samples),
// or in the older one only (after a run in step, the last section fed one
// sample equal to its predecessor's last output).
TEST(BlockKernel, SameBitsAsLiteralForSectionsNotInStep) {
  for (bool olderOnly : {false, true}) {
    for (int channels : {1, 2}) {
      for (const BandSet& on : {kBandSets[3], kBandSets[5], kBandSets[6]}) {
        for (int32_t length : {1, 2, 3, 100}) {
          SCOPED_TRACE(std::string(olderOnly ? "x[n-2] only" : "both values") + ", " +
                       std::to_string(channels) + " channel(s), bands " + on.Name() + ", " +
                       std::to_string(length) + " frames");
          Equalisers literal(on), kernel(on);
          literal.Design(0.0);
          kernel.Design(0.0);
          std::vector<float> start = Noise(static_cast<size_t>(8) * channels, 3u);
          std::vector<float> copy = start;
          if (olderOnly) {
            // In step, with history that is not all zero.
            literal.Literal(start.data(), channels, 8);
            kernel.Kernel(copy.data(), channels, 8);
          }
          for (Equalisers* e : {&literal, &kernel}) {
            for (int c = 0; c < channels; ++c) {
              const int last = e->Count() - 1;
              if (olderOnly) {
                const IirSection& previous = e->Section(c, last - 1);
                IirSection& s = e->Section(c, last);
                std::vector<double> sample = {previous.OutHistory()[0]};
                s.Process(sample.data(), 1);
                // Not a vacuous case: x[n-1] matches, x[n-2] does not.
                EXPECT_TRUE(s.InHistory()[1] == previous.OutHistory()[0] &&
                            s.InHistory()[2] != previous.OutHistory()[1]);
                continue;
              }
              for (int k = 0; k <= last; ++k) {
                std::vector<double> own = {0.25 * (k + 1), -0.5 + c, 0.125};
                e->Section(c, k).Process(own.data(), 3);
              }
            }
          }
          std::vector<float> a = Noise(static_cast<size_t>(length) * channels, 5u);
          std::vector<float> b = a;
          literal.Literal(a.data(), channels, length);
          kernel.Kernel(b.data(), channels, length);
          EXPECT_EQ(FirstDifference(b, a), -1);
          EXPECT_EQ(kernel.Histories(channels), literal.Histories(channels));
        }
      }
    }
  }
}

// Coefficients under which the order of the sums decides the result: with
// every remembered value 1 and the input 1, 1 + 2^53 rounds to 2^53 and the
// sum comes to 0, where another order would give 1. In the feed-forward
// terms (b2 before b1) and in the feedback terms (a1 before a2); noise would
// show such a slip only in the doubles, not in the floats that come out.
TEST(BlockKernel, SameBitsAsLiteralWhereTheOrderOfTheSumsShows) {
  const double big = 9007199254740992.0;  // 2^53
  const struct {
    const char* name;
    double num[3], den[2];
  } traps[] = {
      {"feed-forward", {1.0, -big, big}, {0.0, 0.0}},
      {"feedback", {1.0, 0.0, 0.0}, {-big, big}},
  };
  for (int channels : {1, 2}) {
    for (const BandSet& on : kBandSets) {
      for (const auto& trap : traps) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s), bands " + on.Name() + ", " +
                     trap.name);
        Equalisers literal(on), kernel(on);
        for (Equalisers* e : {&literal, &kernel}) {
          for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < e->Count(); ++k) {
              // Pass-through sections remember two ones, then get the trap.
              std::vector<double> ones = {1.0, 1.0};
              e->Section(c, k).Process(ones.data(), 2);
              e->Section(c, k).LoadNumerator(trap.num);
              e->Section(c, k).LoadDenominator(trap.den);
            }
          }
        }
        std::vector<float> a(static_cast<size_t>(3 * channels), 1.0f);
        std::vector<float> b = a;
        literal.Literal(a.data(), channels, 3);
        kernel.Kernel(b.data(), channels, 3);
        EXPECT_EQ(FirstDifference(b, a), -1);
        EXPECT_EQ(kernel.Histories(channels), literal.Histories(channels));
      }
    }
  }
}

// Where two NaNs meet in the forward sum, the frame's own input's comes out,
// in every channel layout and block length: frame 0 is a NaN of one sign,
// frame 2 one of the other, so that in frame 2 b0 x (the second) meets
// b2 x2 (the first) in one addition, in every section. The compiler could
// otherwise order that addition's operands one way in one instantiation and
// the other way in another, and a stereo pair's channel would not match the
// same channel run alone.
TEST(BlockKernel, TwoNaNsMeetingGiveTheFramesOwnInEveryLayout) {
  const uint32_t kFirst = 0xFFC00001u, kSecond = 0x7FC00002u;
  for (const BandSet& on : kBandSets) {
    for (int32_t frames : {3, 5, 9, 64}) {
      SCOPED_TRACE("bands " + on.Name() + ", " + std::to_string(frames) + " frames");
      std::vector<float> mono = Noise(static_cast<size_t>(frames), 11u);
      mono[0] = FloatOf(kFirst);
      mono[2] = FloatOf(kSecond);
      std::vector<float> stereo(2 * mono.size());
      for (size_t i = 0; i < mono.size(); ++i) {
        stereo[2 * i] = mono[i];
        stereo[2 * i + 1] = mono[i];
      }
      Equalisers alone(on), pair(on);
      alone.Design(0.0);
      pair.Design(0.0);
      alone.Kernel(mono.data(), 1, frames);
      pair.Kernel(stereo.data(), 2, frames);
      EXPECT_EQ(FloatBits(mono[2]), kSecond);
      EXPECT_EQ(FloatBits(stereo[4]), kSecond);
      EXPECT_EQ(FloatBits(stereo[5]), kSecond);
      for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(FloatBits(stereo[2 * i]), FloatBits(mono[i])) << "frame " << i;
      }
    }
  }
}

TEST(BlockKernel, NoFramesOrNoSectionsChangeNothing) {
  Equalisers eq(kBandSets[6]);
  eq.Design(0.0);
  std::vector<float> block = Noise(8, 3u);
  const std::vector<float> before = block;
  const std::vector<uint64_t> histories = eq.Histories(2);
  for (int32_t frames : {0, -1, -4096}) eq.Kernel(block.data(), 2, frames);
  IirSection* none[kMaxKernelChannels][kMaxKernelSections] = {};
  FilterInterleaved(block.data(), 2, none, 0, 4);
  EXPECT_EQ(FirstDifference(block, before), -1);
  EXPECT_EQ(eq.Histories(2), histories);
}

}  // namespace
}  // namespace trieq
