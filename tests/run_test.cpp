// Runs of _StartFilter through a recording host, against the shared library
// and its public header only: the calls and their arguments, the stops, the
// refusals of a host's record, bit-exact pass-through, channel independence,
// the sweep, and the bands acting on the signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fake_host.h"
#include "hostkit/job.h"
#include "trieq/filter_job.h"
#include "same_bits.h"

namespace trieq_test {
namespace {

using Lines = std::vector<std::string>;
using Setting = std::function<void(FilterJob&)>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The host's view of a whole run: three allocs, the blocks, three frees.
Lines RunTrace(int channels, const std::vector<Lines>& blocks) {
  Lines lines = {channels == 2 ? "alloc 32768" : "alloc 16384", "alloc 32768", "alloc 32768"};
  for (const Lines& b : blocks) lines.insert(lines.end(), b.begin(), b.end());
  lines.insert(lines.end(), {"free #0", "free #1", "free #2"});
  return lines;
}

// Blocks of a 10000-frame stream, read/progress/write, as in the run's worked
// example; the fractions are 0.4096 and 0.8192 rounded to float, printed %.17g.
const std::vector<Lines> kTenThousandBlocks = {
    {"read 4096", "progress 0", "write 4096"},
    {"read 4096", "progress 0.40959998965263367", "write 4096"},
    {"read 1808", "progress 0.81919997930526733", "write 1808"},
};

void NoBands(FilterJob&) {}

// The output of one run of `frames` frames with the given settings, served by
// a fresh host; a non-null sweep is set in the record.
std::vector<float> Filtered(int16_t channels, const std::vector<float>& input, const Setting& set,
                            const std::function<double(int32_t)>& sweep = nullptr) {
  FakeHost host;
  host.input = input;
  FilterJob job = host.Job(channels, static_cast<int32_t>(input.size() / channels));
  set(job);
  if (sweep) {
    host.sweep = sweep;
    FakeHost::Sweeps(job);
  }
  host.Run(job);
  return host.output;
}

// A sweep that moves every block: 700, 1400, 2100, ... Hz.
double MovingSweep(int32_t position) { return 700.0 * (1 + position / kBlockFrames); }

// --- The calls and their arguments -------------------------------------------

TEST(RunCalls, OrderSizesBlocksFractionsAndSweepPositions) {
  const Lines sweptBlocks[] = {
      {"read 4096", "progress 0", "sweep 0", "write 4096"},
      {"read 4096", "progress 0.40959998965263367", "sweep 4096", "write 4096"},
      {"read 1808", "progress 0.81919997930526733", "sweep 8192", "write 1808"},
  };
  const struct {
    const char* name;
    int16_t channels;
    int32_t totalFrames;
    bool sweep;
    Setting bands;
    Lines expected;
  } cases[] = {
      {"mono, 10000 frames, no band", 1, 10000, false, NoBands, RunTrace(1, kTenThousandBlocks)},
      {"mono, 10000 frames, all bands", 1, 10000, false, SetEveryBand, RunTrace(1, kTenThousandBlocks)},
      {"stereo, 10000 frames", 2, 10000, false, SetEveryBand, RunTrace(2, kTenThousandBlocks)},
      {"mono, swept, no band", 1, 10000, true, NoBands,
       RunTrace(1, {sweptBlocks[0], sweptBlocks[1], sweptBlocks[2]})},
      {"stereo, swept, all bands", 2, 10000, true, SetEveryBand,
       RunTrace(2, {sweptBlocks[0], sweptBlocks[1], sweptBlocks[2]})},
      // 4096/4097 rounded to float, printed %.17g.
      {"4097 frames", 1, 4097, false, SetEveryBand,
       RunTrace(1, {{"read 4096", "progress 0", "write 4096"},
                    {"read 1", "progress 0.99975591897964478", "write 1"}})},
      {"4096 frames: progress only 0", 1, 4096, true, NoBands,
       RunTrace(1, {{"read 4096", "progress 0", "sweep 0", "write 4096"}})},
      {"1 frame", 2, 1, false, SetEveryBand, RunTrace(2, {{"read 1", "progress 0", "write 1"}})},
      {"no frames, mono, swept", 1, 0, true, SetEveryBand, RunTrace(1, {})},
      {"no frames, stereo", 2, 0, false, SetEveryBand, RunTrace(2, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.input = Noise(static_cast<size_t>(c.totalFrames) * c.channels, 7);
    FilterJob job = host.Job(c.channels, c.totalFrames);
    c.bands(job);
    if (c.sweep) FakeHost::Sweeps(job);
    host.Run(job);
    EXPECT_EQ(host.Trace(), c.expected);
    EXPECT_EQ(host.output.size(), host.input.size());
  }
}

// --- Progress on long streams ---------------------------------------------------

// A host that keeps only the progress reports: read and write answer the
// count asked without touching the buffer, so with no band on a run of 2^31
// frames costs little more than its callbacks.
struct ProgressOnlyHost {
  std::vector<float> fractions;
  static void TRIEQ_CALL Progress(void* context, float fraction) {
    static_cast<ProgressOnlyHost*>(context)->fractions.push_back(fraction);
  }
  static int32_t TRIEQ_CALL Pass(void*, float*, int32_t n) { return n; }

  void Run(int32_t totalFrames) {
    trieq_hostkit::Callbacks callbacks;
    callbacks.progress = &Progress;
    callbacks.read = &Pass;
    callbacks.write = &Pass;
    callbacks.context = this;
    const FilterJob job = trieq_hostkit::MakeJob({}, 44100, 1, totalFrames, callbacks);
    _StartFilter(&job);
  }
};

// Each report is frames done over totalFrames rounded to float, except that a
// quotient rounding up to 1 is reported as the largest float below 1.
TEST(RunProgress, LastReportStaysBelowOneOnLongStreams) {
  const float belowOne = std::nextafter(1.0f, 0.0f);
  const struct {
    int32_t totalFrames;
    bool lastQuotientRoundsToOne;
  } cases[] = {
      {4097, false},
      {16777217, false},   // 2^24 + 1: the quotient itself rounds to the float below 1
      {33554433, true},    // 2^25 + 1: the first length whose last quotient rounds to 1
      {2147479553, true},  // 2^31 - 4095: the longest, last block of 1 frame
      {2147483647, false},  // the largest totalFrames: last block of 4095 frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.totalFrames);
    ProgressOnlyHost host;
    host.Run(c.totalFrames);
    const size_t blocks = (static_cast<size_t>(c.totalFrames) + kBlockFrames - 1) / kBlockFrames;
    ASSERT_EQ(host.fractions.size(), blocks);
    const double lastDone = static_cast<double>(blocks - 1) * kBlockFrames;
    // The case shows what it is meant to.
    ASSERT_EQ(static_cast<float>(lastDone / c.totalFrames) == 1.0f, c.lastQuotientRoundsToOne);

    size_t wrong = 0;
    size_t firstWrong = 0;
    for (size_t k = 0; k < blocks; ++k) {
      const float quotient =
          static_cast<float>(static_cast<double>(k) * kBlockFrames / c.totalFrames);
      const float expected = quotient < 1.0f ? quotient : belowOne;
      if (FloatBits(host.fractions[k]) != FloatBits(expected) && wrong++ == 0) firstWrong = k;
    }
    EXPECT_EQ(wrong, 0u) << "first at block " << firstWrong << ": "
                         << host.fractions[firstWrong];
    EXPECT_LT(host.fractions.back(), 1.0f);
    EXPECT_EQ(host.fractions.front(), 0.0f);
  }
}

// --- Stops after odd read or write results -------------------------------------

TEST(RunStops, OddCountEndsRunAfterThatBlockWithOnlyDeliveredFramesFiltered) {
  const struct {
    const char* name;
    int block;     // the block, from 0, whose read or write answers oddly
    bool onRead;   // read answers oddly, else write
    int32_t (*answer)(int32_t n);
    int32_t written;  // the count write then gets
  } cases[] = {
      {"write n-1 on block 0", 0, false, [](int32_t n) { return n - 1; }, 4096},
      {"write n+1 on block 1", 1, false, [](int32_t n) { return n + 1; }, 4096},
      {"write -1 on block 1", 1, false, [](int32_t) { return -1; }, 4096},
      {"write 0 on block 0", 0, false, [](int32_t) { return 0; }, 4096},
      {"read 100 on block 0", 0, true, [](int32_t) { return 100; }, 100},
      {"read n-1 on the last block", 2, true, [](int32_t n) { return n - 1; }, 1807},
      {"read n+1 on block 1", 1, true, [](int32_t n) { return n + 1; }, 4096},
      {"read -5 on block 1", 1, true, [](int32_t) { return -5; }, 0},
      {"read INT32_MIN on block 0", 0, true, [](int32_t) { return INT32_MIN; }, 0},
      {"read 0 on block 1", 1, true, [](int32_t) { return 0; }, 0},
  };
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    const std::vector<float> input = Noise(10000u * channels, 11);
    const std::vector<float> whole = Filtered(channels, input, SetEveryBand);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (channels == 2 ? ", stereo" : ", mono"));
      FakeHost host;
      host.input = input;
      auto odd = [&c](int b, int32_t n) { return b == c.block ? c.answer(n) : n; };
      if (c.onRead) {
        host.readResult = odd;
      } else {
        host.writeResult = odd;
      }
      FilterJob job = host.Job(channels, 10000);
      SetEveryBand(job);
      host.Run(job);

      std::vector<Lines> blocks(kTenThousandBlocks.begin(), kTenThousandBlocks.begin() + c.block + 1);
      blocks.back().back() = "write " + std::to_string(c.written);
      EXPECT_EQ(host.Trace(), RunTrace(channels, blocks));

      // What write got is what an uninterrupted run writes, up to the stop.
      const size_t done = static_cast<size_t>(c.block) * kBlockFrames * channels;
      const size_t handed = done + static_cast<size_t>(c.written) * channels;
      EXPECT_TRUE(SameBits(host.output, std::vector<float>(whole.begin(), whole.begin() + handed)));
      // Frames past those handed back stay as read delivered them.
      const std::vector<float>& block = host.lastBlockAtWrite;
      const std::vector<float> asRead(input.begin() + done, input.begin() + done + block.size());
      EXPECT_TRUE(SameBits(std::vector<float>(block.begin() + (handed - done), block.end()),
                           std::vector<float>(asRead.begin() + (handed - done), asRead.end())));
    }
  }
}

// --- Host memory refused -----------------------------------------------------

TEST(RunAlloc, NullBufferEndsRunBeforeAnyReadAndReturnsTheOthers) {
  const struct {
    int16_t channels;
    int failCall;
    Lines expected;
  } cases[] = {
      {1, 1, {"alloc 16384 null"}},
      {1, 2, {"alloc 16384", "alloc 32768 null", "free #0"}},
      {1, 3, {"alloc 16384", "alloc 32768", "alloc 32768 null", "free #0", "free #1"}},
      {2, 1, {"alloc 32768 null"}},
      {2, 3, {"alloc 32768", "alloc 32768", "alloc 32768 null", "free #0", "free #1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + ", alloc " + std::to_string(c.failCall));
    FakeHost host;
    host.failAllocCall = c.failCall;
    FilterJob job = host.Job(c.channels, 10000);
    SetEveryBand(job);
    FakeHost::Sweeps(job);
    host.Run(job);
    EXPECT_EQ(host.Trace(), c.expected);
  }
}

// --- Records the library does not serve ----------------------------------------

TEST(RunRecord, UnservableRecordCallsNothing) {
  const struct {
    const char* name;
    void (*spoil)(FilterJob&);
  } cases[] = {
      {"channels 0", [](FilterJob& j) { j.channels = 0; }},
      {"channels 3", [](FilterJob& j) { j.channels = 3; }},
      {"channels -1", [](FilterJob& j) { j.channels = -1; }},
      {"totalFrames -1", [](FilterJob& j) { j.totalFrames = -1; }},
      {"totalFrames INT32_MIN", [](FilterJob& j) { j.totalFrames = INT32_MIN; }},
      {"alloc null", [](FilterJob& j) { j.alloc = nullptr; }},
      {"free null", [](FilterJob& j) { j.free = nullptr; }},
      {"progress null", [](FilterJob& j) { j.progress = nullptr; }},
      {"read null", [](FilterJob& j) { j.read = nullptr; }},
      {"write null", [](FilterJob& j) { j.write = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    FilterJob job = host.Job(1, 10000);
    SetEveryBand(job);
    FakeHost::Sweeps(job);
    c.spoil(job);
    host.Run(job);
    EXPECT_EQ(host.Trace(), Lines{});
  }
  FakeHost host;
  host.Run(nullptr);
  EXPECT_EQ(host.Trace(), Lines{});
}

TEST(RunRecord, ReservedAndPaddingBytesHaveNoEffect) {
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(channels);
    const std::vector<float> input = Noise(10000u * channels, 5);
    FakeHost clean;
    clean.input = input;
    FilterJob job = clean.Job(channels, 10000);
    SetEveryBand(job);
    FakeHost::Sweeps(job);
    clean.sweep = MovingSweep;
    clean.Run(job);

    FakeHost dirty;
    dirty.input = input;
    dirty.sweep = MovingSweep;
    FilterJob filled = dirty.Job(channels, 10000);
    FilterJob spoiled;
    std::memset(&spoiled, 0xA5, sizeof spoiled);
    // Field by field, so every byte between and after fields keeps 0xA5.
    spoiled.alloc = filled.alloc;
    spoiled.free = filled.free;
    spoiled.progress = filled.progress;
    spoiled.read = filled.read;
    spoiled.write = filled.write;
    spoiled.sweepFrequency = job.sweepFrequency;
    spoiled.totalFrames = filled.totalFrames;
    spoiled.channels = filled.channels;
    spoiled.reserved = -1;
    spoiled.sampleRate = job.sampleRate;
    spoiled.highShelfFreq = job.highShelfFreq;
    spoiled.highShelfGain = job.highShelfGain;
    spoiled.lowShelfFreq = job.lowShelfFreq;
    spoiled.lowShelfGain = job.lowShelfGain;
    spoiled.peakFreq = job.peakFreq;
    spoiled.peakGain = job.peakGain;
    spoiled.peakQ = job.peakQ;
    spoiled.context = filled.context;
    dirty.Run(spoiled);

    EXPECT_EQ(dirty.Trace(), clean.Trace());
    EXPECT_TRUE(SameBits(dirty.output, clean.output));
  }
}

// --- No band on: every bit goes back ------------------------------------------

TEST(RunNoBand, EveryBlockGoesBackBitForBit) {
  // Signalling and quiet NaNs of both signs with payloads, infinities,
  // denormals, zeros of both signs, the extremes; then arbitrary bit patterns.
  const uint32_t special[] = {0x7F800001u, 0x7FBFFFFFu, 0xFF800001u, 0x7FC00000u, 0xFFC00001u,
                              0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu, 0x80000000u,
                              0x00000000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x00800000u};
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    for (bool sweep : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + (sweep ? " channels, swept" : " channels"));
      std::vector<float> input;
      uint32_t bits = 12345u;
      for (size_t i = 0; i < 10000u * channels; ++i) {
        bits = bits * 1664525u + 1013904223u;
        input.push_back(FromBits(i < 8 * std::size(special) ? special[i % std::size(special)] : bits));
      }
      // With no band on, frequencies and sharpness are never looked at.
      const std::vector<float> output = Filtered(
          channels, input,
          [](FilterJob& j) {
            j.lowShelfFreq = j.highShelfFreq = j.peakFreq = kNaN;
            j.peakQ = -7;
          },
          sweep ? std::function<double(int32_t)>(MovingSweep) : nullptr);
      EXPECT_TRUE(SameBits(output, input));
    }
  }
}

// --- Bands refused at design: no effect ----------------------------------------

TEST(RunRefusedBand, RefusedBandLeavesTheSignalAsTheOtherBandsMakeIt) {
  const struct {
    const char* name;
    void (*settings)(FilterJob&);   // with a refused band
    void (*reference)(FilterJob&);  // the same without it
    bool sweep;
  } cases[] = {
      {"low shelf +30 dB", [](FilterJob& j) { j.lowShelfGain = 30; }, NoBands, false},
      {"high shelf -25 dB", [](FilterJob& j) { j.highShelfGain = -25; }, NoBands, false},
      {"peak +5 dB, q 0", [](FilterJob& j) { j.peakGain = 5, j.peakQ = 0; }, NoBands, false},
      {"peak +5 dB, q 19", [](FilterJob& j) { j.peakGain = 5, j.peakQ = 19; }, NoBands, false},
      {"low shelf at NaN Hz", [](FilterJob& j) { j.lowShelfGain = 6, j.lowShelfFreq = kNaN; },
       NoBands, false},
      {"high shelf at 0 Hz", [](FilterJob& j) { j.highShelfGain = 6, j.highShelfFreq = 0.0f; },
       NoBands, false},
      {"peak at -1000 Hz", [](FilterJob& j) { j.peakGain = 6, j.peakFreq = -1000.0f; }, NoBands,
       false},
      {"sample rate 0", [](FilterJob& j) { SetEveryBand(j), j.sampleRate = 0; }, NoBands, false},
      {"swept, low shelf +30 dB", [](FilterJob& j) { j.lowShelfGain = 30; }, NoBands, true},
      {"low shelf +30 dB beside a high shelf",
       [](FilterJob& j) { j.lowShelfGain = 30, j.highShelfGain = 6; },
       [](FilterJob& j) { j.highShelfGain = 6; }, false},
      {"peak q 0 beside the shelves, swept", [](FilterJob& j) { SetEveryBand(j), j.peakQ = 0; },
       [](FilterJob& j) { SetEveryBand(j), j.peakGain = 0; }, true},
  };
  const std::vector<float> input = Noise(2 * 10000, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sweep = c.sweep ? std::function<double(int32_t)>(MovingSweep) : nullptr;
    const std::vector<float> expected = Filtered(2, input, c.reference, sweep);
    EXPECT_TRUE(SameBits(Filtered(2, input, c.settings, sweep), expected));
  }
}

// A refused band is a pass-through section in the cascade, not the no-band
// bypass: values come back equal, but a negative zero (two samples after a
// positive one) becomes +0 in the section's sum.
TEST(RunRefusedBand, PassThroughSectionTurnsNegativeZeroPositive) {
  std::vector<float> input = Noise(10000, 9);
  const float edges[] = {1e-40f, -1e-45f, 3.4028235e38f, -3.4028235e38f, 0.0f};
  for (size_t i = 100; i + 2 < input.size(); i += 97) {
    input[i] = 0.5f;
    input[i + 2] = -0.0f;
    input[i + 1] = edges[(i / 97) % std::size(edges)];
  }
  std::vector<float> expected = input;
  for (float& x : expected) {
    if (x == 0.0f) x = 0.0f;
  }
  const std::vector<float> output = Filtered(1, input, [](FilterJob& j) { j.lowShelfGain = 30; });
  EXPECT_TRUE(SameBits(output, expected));
}

// One NaN or infinity in a channel makes every later output of that channel
// NaN, through any enabled section, a refused (pass-through) one included:
// the section remembers the value in its history, and 0 x NaN and 0 x inf are
// NaN, so each following output is NaN and is remembered in turn. Up to that
// sample the output is what it would have been; an infinity itself comes out
// once (then NaN). The other channel is untouched, and no band on passes the
// value through alone.
TEST(RunNonFinite, OneValueMakesTheRestOfItsChannelNaN) {
  const float kInf = std::numeric_limits<float>::infinity();
  const Setting refused = [](FilterJob& j) { j.lowShelfGain = 30; };
  const struct {
    const char* name;
    Setting bands;
    float value;
    bool refusedBand;  // the value itself comes out unchanged when it is infinite
  } cases[] = {
      {"quiet NaN, refused band", refused, kNaN, true},
      {"signalling NaN, refused band", refused, FromBits(0x7FA00000u), true},
      {"+inf, refused band", refused, kInf, true},
      {"-inf, refused band", refused, -kInf, true},
      {"quiet NaN, all bands", SetEveryBand, kNaN, false},
      {"-inf, all bands", SetEveryBand, -kInf, false},
  };
  const size_t at = 5000;  // frame, in the second block
  const std::vector<float> clean = Noise(2 * 10000, 41);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> input = clean;
    input[2 * at] = c.value;  // first channel only
    const std::vector<float> output = Filtered(2, input, c.bands);
    const std::vector<float> reference = Filtered(2, clean, c.bands);
    const std::vector<float> first = Channel(output, 2, 0);
    const std::vector<float> before(first.begin(), first.begin() + at);
    const std::vector<float> referenceFirst = Channel(reference, 2, 0);
    EXPECT_TRUE(SameBits(before, std::vector<float>(referenceFirst.begin(),
                                                    referenceFirst.begin() + at)));
    EXPECT_FALSE(std::isfinite(first[at]));
    if (c.refusedBand && std::isinf(c.value)) {
      EXPECT_EQ(first[at], c.value);
    }
    size_t notNaN = 0;
    for (size_t i = at + 1; i < first.size(); ++i) notNaN += !std::isnan(first[i]);
    EXPECT_EQ(notNaN, 0u) << "of " << first.size() - at - 1 << " samples after it";
    EXPECT_TRUE(SameBits(Channel(output, 2, 1), Channel(reference, 2, 1)));
  }
  // With no band on the value goes back alone, bit for bit.
  std::vector<float> input = clean;
  input[2 * at] = kNaN;
  EXPECT_TRUE(SameBits(Filtered(2, input, NoBands), input));
}

// --- Channels -----------------------------------------------------------------

TEST(RunStereo, EachChannelIsTheMonoRunOfThatChannel) {
  const std::vector<float> a = Noise(10000, 21);
  const std::vector<float> b = Noise(10000, 22);
  const std::vector<float> silence(10000, 0.0f);
  const struct {
    const char* name;
    const std::vector<float>& first;
    const std::vector<float>& second;
  } cases[] = {
      {"two signals", a, b},
      {"signal only in the second channel", silence, b},
      {"signal only in the first channel", a, silence},
  };
  for (const auto& c : cases) {
    for (bool sweep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sweep ? ", swept" : ""));
      const auto sweepFn = sweep ? std::function<double(int32_t)>(MovingSweep) : nullptr;
      const std::vector<float> stereo = Filtered(2, Interleave(c.first, c.second), SetEveryBand, sweepFn);
      const std::vector<float> monoFirst = Filtered(1, c.first, SetEveryBand, sweepFn);
      const std::vector<float> monoSecond = Filtered(1, c.second, SetEveryBand, sweepFn);
      EXPECT_TRUE(SameBits(Channel(stereo, 2, 0), monoFirst));
      EXPECT_TRUE(SameBits(Channel(stereo, 2, 1), monoSecond));
      // A silent channel stays exactly +0 whatever the other carries.
      if (&c.first == &silence) {
        EXPECT_TRUE(SameBits(Channel(stereo, 2, 0), silence));
      }
      if (&c.second == &silence) {
        EXPECT_TRUE(SameBits(Channel(stereo, 2, 1), silence));
      }
    }
  }
}

// --- The sweep ------------------------------------------------------------------

TEST(RunSweep, ConstantAnswerActsAsThatRecordFrequency) {
  const struct {
    const char* name;
    int16_t channels;
    float recordHz;      // every band's frequency in the swept record
    double answer;       // the sweep's constant answer
    float referenceHz;   // every band's frequency in the unswept record
  } cases[] = {
      {"record elsewhere", 2, 123.0f, 1000.0, 1000.0f},
      {"record NaN", 1, kNaN, 2500.0, 2500.0f},
      // Floats near 1000 are 2^-14 apart; 1000.0001 rounds to 1000 + 2^-13.
      {"answer rounded to the nearest float", 1, 123.0f, 1000.0001, 1000.0f + 0x1p-13f},
      {"above half the sample rate", 2, 123.0f, 30000.0, 30000.0f},
      // Refused at every block: the set-up designs stay.
      {"answer 0 Hz", 1, 1000.0f, 0.0, 1000.0f},
      {"answer NaN", 2, 1000.0f, std::numeric_limits<double>::quiet_NaN(), 1000.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> input = Noise(10000u * c.channels, 31);
    auto at = [](float hz) {
      return [hz](FilterJob& j) {
        SetEveryBand(j);
        j.lowShelfFreq = j.highShelfFreq = j.peakFreq = hz;
      };
    };
    const double answer = c.answer;
    const std::vector<float> swept =
        Filtered(c.channels, input, at(c.recordHz), [answer](int32_t) { return answer; });
    EXPECT_TRUE(SameBits(swept, Filtered(c.channels, input, at(c.referenceHz))));
  }
}

// A sweep answer that a band's design refuses leaves that band with the
// design it had: the previous block's, or for the first block the one made
// at the record's own frequency. The filters run on.
TEST(RunSweep, RefusedAnswerKeepsTheEarlierDesign) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Setting peak = [](FilterJob& j) { j.peakGain = 9, j.peakFreq = 1500.0f, j.peakQ = 3; };
  const Setting lowShelf = [](FilterJob& j) { j.lowShelfGain = 24, j.lowShelfFreq = 800.0f; };
  const struct {
    const char* name;
    Setting bands;
    std::vector<double> answers;   // one per block
    std::vector<double> same;      // the answers it acts like
  } cases[] = {
      {"NaN first: the record's frequency", peak, {nan, 2000, 3000}, {1500, 2000, 3000}},
      {"NaN in the middle", peak, {2000, nan, 3000}, {2000, 2000, 3000}},
      {"infinities", peak, {2000, inf, -inf}, {2000, 2000, 2000}},
      {"0, negative, above the float range", peak, {0, -1000, 1e300}, {1500, 1500, 1500}},
      {"rounds to float 0", peak, {2500, 1e-300, 700}, {2500, 2500, 700}},
      // No real solution: a +24 dB low shelf ends at 0.308 x the rate.
      {"no solution there", lowShelf, {1000, 15000, 2000}, {1000, 1000, 2000}},
      {"no solution first", lowShelf, {15000, 15000, 2000}, {800, 800, 2000}},
  };
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    const std::vector<float> input = Noise(10000u * channels, 43);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (channels == 2 ? ", stereo" : ", mono"));
      const std::vector<float> swept = Filtered(channels, input, c.bands, SweepTable(c.answers));
      EXPECT_TRUE(SameBits(swept, Filtered(channels, input, c.bands, SweepTable(c.same))));
      // The case differs from a sweep that does not refuse.
      std::vector<double> moved = c.same;
      for (double& hz : moved) hz *= 1.1;
      EXPECT_FALSE(SameBits(swept, Filtered(channels, input, c.bands, SweepTable(moved))));
    }
  }
  // Each band keeps its own record frequency for a refused first answer: the
  // first block is what the unswept run gives.
  const std::vector<float> input = Noise(10000, 45);
  const std::vector<float> swept = Filtered(1, input, SetEveryBand, SweepTable({nan, 2000, 3000}));
  const std::vector<float> unswept = Filtered(1, input, SetEveryBand);
  EXPECT_TRUE(SameBits(std::vector<float>(swept.begin(), swept.begin() + kBlockFrames),
                       std::vector<float>(unswept.begin(), unswept.begin() + kBlockFrames)));
  EXPECT_FALSE(SameBits(swept, unswept));
}

// On a constant input every low shelf has the same gain G at 0 Hz, and a new
// design from a settled history gives G at once; a filter restarted at a
// block would fall back towards b0 (about 1) at that block's first sample.
TEST(RunSweep, MovingFrequencyKeepsTheFilterHistory) {
  const double g = 1.9952623149688795;  // 10^(6/20)
  const std::vector<float> dc(3 * kBlockFrames, 1.0f);
  const std::vector<float> output = Filtered(
      1, dc, [](FilterJob& j) { j.lowShelfGain = 6; }, MovingSweep);
  ASSERT_EQ(output.size(), dc.size());
  for (size_t i = 1000; i < output.size(); ++i) {
    ASSERT_NEAR(output[i], g, 1e-5 * g) << "frame " << i;
  }
}

// --- The bands act --------------------------------------------------------------

TEST(RunBands, EachBandGivesItsGainWhereItShould) {
  const size_t frames = 3 * kBlockFrames;
  std::vector<float> dc(frames, 1.0f), nyquist(frames), sine(frames);
  for (size_t i = 0; i < frames; ++i) {
    nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;
    sine[i] = static_cast<float>(
        0.5 * std::sin(6.283185307179586 * 1000.0 * static_cast<double>(i) / 44100.0));
  }
  // Gains 10^(dB/20): +6 dB 1.9952623149688795, -6 dB 0.50118723362727224,
  // -12 dB 0.25118864315095801.
  const struct {
    const char* name;
    void (*band)(FilterJob&);
    const std::vector<float>& signal;
    double gain;       // settled output level over input level (RMS)
    double tolerance;  // relative
  } cases[] = {
      {"low shelf +6 dB, 0 Hz", [](FilterJob& j) { j.lowShelfGain = 6; }, dc, 1.9952623149688795, 1e-5},
      {"low shelf -6 dB, 0 Hz", [](FilterJob& j) { j.lowShelfGain = -6; }, dc, 0.50118723362727224, 1e-5},
      {"low shelf +6 dB, half the rate", [](FilterJob& j) { j.lowShelfGain = 6; }, nyquist, 1.0, 1e-5},
      {"high shelf +6 dB, half the rate", [](FilterJob& j) { j.highShelfGain = 6; }, nyquist,
       1.9952623149688795, 1e-5},
      {"high shelf -12 dB, half the rate", [](FilterJob& j) { j.highShelfGain = -12; }, nyquist,
       0.25118864315095801, 1e-5},
      {"high shelf +6 dB, 0 Hz", [](FilterJob& j) { j.highShelfGain = 6; }, dc, 1.0, 1e-5},
      {"peak +6 dB, 1 kHz", [](FilterJob& j) { j.peakGain = 6, j.peakQ = 4; }, sine,
       1.9952623149688795, 1e-3},
      {"peak +6 dB, 0 Hz", [](FilterJob& j) { j.peakGain = 6, j.peakQ = 4; }, dc, 1.0, 1e-5},
  };
  auto rms = [](const std::vector<float>& v) {
    // The last 4410 frames: a whole number (100) of 1 kHz periods.
    double sum = 0.0;
    for (size_t i = v.size() - 4410; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / 4410.0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> output = Filtered(1, c.signal, c.band);
    ASSERT_EQ(output.size(), c.signal.size());
    EXPECT_NEAR(rms(output) / rms(c.signal), c.gain, c.tolerance * c.gain);
  }
}

}  // namespace
}  // namespace trieq_test
