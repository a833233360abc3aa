// The host kit, as the command, the tools and the benchmarks use it: the
// record it fills, a stream run from memory, the impulse response and its
// magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostkit/impulse.h"
#include "hostkit/job.h"
#include "hostkit/memory_run.h"
#include "same_bits.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using trieq_hostkit::BandKind;
using trieq_hostkit::Bands;

int32_t TRIEQ_CALL NoRead(void*, float*, int32_t) { return 0; }
int32_t TRIEQ_CALL NoWrite(void*, float*, int32_t) { return 0; }

// Each band lands in its own fields of the record, the others off, and the
// stream's shape and the callbacks as given.
TEST(HostKitJob, EachBandInItsOwnFields) {
  int context = 0;
  trieq_hostkit::Callbacks callbacks;
  callbacks.read = NoRead;
  callbacks.write = NoWrite;
  callbacks.context = &context;
  for (BandKind kind : trieq_hostkit::kAllBands) {
    const FilterJob job =
        trieq_hostkit::MakeJob(Bands::Only(kind, {1234.5f, -7, 11}), 96000, 2, 777, callbacks);
    const float freq[] = {job.lowShelfFreq, job.highShelfFreq, job.peakFreq};
    const int32_t gain[] = {job.lowShelfGain, job.highShelfGain, job.peakGain};
    const int k = static_cast<int>(kind);
    for (int other = 0; other < 3; ++other) {
      EXPECT_EQ(freq[other], other == k ? 1234.5f : 0.0f) << k << " " << other;
      EXPECT_EQ(gain[other], other == k ? -7 : 0) << k << " " << other;
    }
    EXPECT_EQ(job.peakQ, kind == BandKind::kPeak ? 11 : 2);
    EXPECT_EQ(job.sampleRate, 96000u);
    EXPECT_EQ(job.channels, 2);
    EXPECT_EQ(job.totalFrames, 777);
    EXPECT_EQ(job.reserved, 0);
    EXPECT_EQ(job.read, &NoRead);
    EXPECT_EQ(job.write, &NoWrite);
    EXPECT_EQ(job.alloc, &trieq_hostkit::MallocBytes);
    EXPECT_EQ(job.sweepFrequency, nullptr);
    EXPECT_EQ(job.context, &context);
  }
}

std::vector<float> Ramp(size_t count) {
  std::vector<float> x(count);
  for (size_t i = 0; i < count; ++i) x[i] = static_cast<float>(std::sin(0.001 * double(i * i % 100003)));
  return x;
}

// With no band on the library hands every frame back untouched, whatever the
// stream's length against the block.
TEST(HostKitMemoryRun, NoBandGivesTheInputBackBitForBit) {
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    for (size_t frames : {size_t{1}, size_t{4096}, size_t{3 * 4096 + 77}}) {
      const std::vector<float> input = Ramp(frames * static_cast<size_t>(channels));
      const trieq_hostkit::MemoryRun run = trieq_hostkit::RunFromMemory({}, 44100, channels, input);
      EXPECT_FALSE(run.outOfMemory);
      EXPECT_TRUE(trieq_test::SameBits(run.output, input)) << channels << " x " << frames;
    }
  }
}

// The sweep rule is asked once per block, at the block's first frame, and
// what it answers is used: a peak swept far away from the signal leaves it
// nearly alone, one left at its own frequency does not.
TEST(HostKitMemoryRun, SweepRuleAskedPerBlockAndUsed) {
  const size_t frames = 3 * 4096 + 77;
  std::vector<float> tone(frames);
  for (size_t i = 0; i < frames; ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * double(i) / 48000.0));
  }
  const Bands peak = Bands::Only(BandKind::kPeak, {1000.0f, 12, 4});
  std::vector<int32_t> asked;
  const trieq_hostkit::MemoryRun swept = trieq_hostkit::RunFromMemory(
      peak, 48000, 1, tone, [&](int32_t position) {
        asked.push_back(position);
        return 15000.0;
      });
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 4096, 8192, 12288}));
  const trieq_hostkit::MemoryRun still = trieq_hostkit::RunFromMemory(peak, 48000, 1, tone);
  ASSERT_EQ(swept.output.size(), frames);
  ASSERT_EQ(still.output.size(), frames);
  double sweptPeak = 0.0, stillPeak = 0.0;
  for (size_t i = frames / 2; i < frames; ++i) {
    sweptPeak = std::fmax(sweptPeak, std::fabs(swept.output[i]));
    stillPeak = std::fmax(stillPeak, std::fabs(still.output[i]));
  }
  EXPECT_NEAR(sweptPeak, 0.5, 0.05);
  EXPECT_NEAR(stillPeak, 0.5 * std::pow(10.0, 12.0 / 20.0), 0.05);
}

TEST(HostKitImpulse, NoBandIsTheImpulseItself) {
  const trieq_hostkit::ImpulseResponse r = trieq_hostkit::MeasureImpulse({}, 44100);
  EXPECT_EQ(r.status, trieq_hostkit::ImpulseStatus::kDiedAway);
  EXPECT_EQ(r.h, std::vector<float>{1.0f});
}

// The response is what the library does to an impulse in a stream of its
// own, cut where its tail has died away; a peak's magnitude at its centre is
// its gain and far from it 0 dB.
TEST(HostKitImpulse, ResponseIsTheRunOfAnImpulseAndHasTheBandsMagnitude) {
  const Bands peak = Bands::Only(BandKind::kPeak, {1000.0f, 6, 2});
  const trieq_hostkit::ImpulseResponse r = trieq_hostkit::MeasureImpulse(peak, 48000);
  ASSERT_EQ(r.status, trieq_hostkit::ImpulseStatus::kDiedAway);
  ASSERT_GT(r.h.size(), 100u);
  ASSERT_LT(r.h.size(), size_t{1} << 15);
  std::vector<float> impulse(r.h.size() + 1000, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> run = trieq_hostkit::RunFromMemory(peak, 48000, 1, impulse).output;
  ASSERT_EQ(run.size(), impulse.size());
  EXPECT_TRUE(trieq_test::SameBits(std::vector<float>(run.begin(), run.begin() + r.h.size()), r.h));
  for (size_t i = r.h.size(); i < run.size(); ++i) {
    EXPECT_LE(std::fabs(run[i]), 1e-12 * 2.0) << i;  // below the limit against a peak near 1
  }
  EXPECT_NEAR(trieq_hostkit::MagnitudeDb(r.h, 1000.0, 48000), 6.0, 1e-2);
  EXPECT_NEAR(trieq_hostkit::MagnitudeDb(r.h, 20.0, 48000), 0.0, 1e-2);
}

// A response whose tail has not died away by maxLength is cut there, and said
// to be.
TEST(HostKitImpulse, CutAtMaxLength) {
  trieq_hostkit::ImpulseLimits limits;
  limits.maxLength = 2048;
  const trieq_hostkit::ImpulseResponse r =
      trieq_hostkit::MeasureImpulse(Bands::Only(BandKind::kLowShelf, {20.0f, 12}), 48000, limits);
  EXPECT_EQ(r.status, trieq_hostkit::ImpulseStatus::kCut);
  EXPECT_EQ(r.h.size(), 2048u);
}

// The magnitude against closed forms, over responses longer than the
// phasor's resynchronisation step: a pure delay is 0 dB everywhere, a
// two-tap average |cos(w/2)|.
TEST(HostKitMagnitude, ClosedForms) {
  std::vector<float> delay(5000, 0.0f);
  delay.back() = 1.0f;
  std::vector<float> average(3001, 0.0f);
  average[2999] = average[3000] = 0.5f;
  for (double hz : {0.0, 1.0, 997.0, 11025.0, 22049.0}) {
    const double w = 2.0 * kPi * hz / 44100.0;
    EXPECT_NEAR(trieq_hostkit::MagnitudeDb(delay, hz, 44100), 0.0, 1e-9) << hz;
    EXPECT_NEAR(trieq_hostkit::MagnitudeDb(average, hz, 44100), 20.0 * std::log10(std::cos(w / 2.0)),
                1e-8)
        << hz;
  }
}

}  // namespace
