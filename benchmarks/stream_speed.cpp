// The streaming library's process and set calls, timed in one run against
// the limit the recursion sets (chain_limit.h) and against the block kernel
// alone, so that every figure is a ratio of two times taken together.
//
//   process n   trieq_eq_process in calls of n frames (64, 256, 4096) on a
//               buffer refilled from noise every 4096 frames, time per frame
//               over the limit, beside the floor (n + k - 1) / n that n
//               frames through k sections cannot beat;
//   kernel 4096 the block loop of _StartFilter: the kernel on the same
//               4096-frame blocks, and process 4096 over it;
//   set / 256   one trieq_eq_set_* call (the three bands in turn, a new
//               frequency and gain each time, as a sweep makes them) over
//               one 256-frame call of process.
// Each time is the fastest of several repetitions.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chain_limit.h"
#include "engine/block_kernel.h"
#include "engine/channel_eq.h"
#include "trieq/trieq_eq.h"

namespace {

constexpr int32_t kFrames = 10 * 44100;
constexpr int32_t kBlock = 4096;
constexpr int kRepetitions = 7;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Config {
  const char* name;
  int channels;
  bool low, high, peak;
  int Sections() const { return (low ? 1 : 0) + (high ? 1 : 0) + (peak ? 1 : 0); }
};
const Config kConfigs[] = {
    {"mono, peak", 1, false, false, true},
    {"mono, all 3", 1, true, true, true},
    {"stereo, peak", 2, false, false, true},
    {"stereo, all 3", 2, true, true, true},
};

std::vector<float> Noise(size_t count) {
  std::vector<float> v(count);
  uint32_t seed = 12345;
  for (float& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  return v;
}

trieq_eq* MakeEq(const Config& c) {
  trieq_eq* eq = trieq_eq_create(44100, c.channels);
  if (c.low) trieq_eq_set_low_shelf(eq, 100.0, 6.0);
  if (c.high) trieq_eq_set_high_shelf(eq, 8000.0, -4.0);
  if (c.peak) trieq_eq_set_peak(eq, 1000.0, 3.0, 2.0);
  return eq;
}

double TimeProcess(const Config& c, int32_t length, float* sink) {
  trieq_eq* eq = MakeEq(c);
  const size_t blockSamples = static_cast<size_t>(kBlock) * static_cast<size_t>(c.channels);
  const std::vector<float> noise = Noise(blockSamples);
  std::vector<float> block(blockSamples);
  const Clock::time_point start = Clock::now();
  for (int32_t done = 0; done < kFrames; done += kBlock) {
    std::memcpy(block.data(), noise.data(), blockSamples * sizeof(float));
    for (int32_t at = 0; at < kBlock; at += length) {
      trieq_eq_process(eq, block.data() + static_cast<size_t>(at) * static_cast<size_t>(c.channels),
                       static_cast<size_t>(length));
    }
  }
  const double seconds = Seconds(start);
  *sink += block[0];
  trieq_eq_destroy(eq);
  return seconds;
}

double TimeKernel(const Config& c, float* sink) {
  trieq::ChannelEq* eqs[2] = {trieq::ChannelEq::Create(44100.0), trieq::ChannelEq::Create(44100.0)};
  trieq::IirSection* sections[trieq::kMaxKernelChannels][trieq::kMaxKernelSections] = {};
  int count = 0;
  for (int ch = 0; ch < 2; ++ch) {
    trieq::ChannelEq& eq = *eqs[ch];
    count = 0;
    if (c.low && eq.DesignLowShelf(6, 100.0) == trieq::kDesignOk) sections[ch][count++] = &eq.LowShelf();
    if (c.high && eq.DesignHighShelf(-4, 8000.0) == trieq::kDesignOk) sections[ch][count++] = &eq.HighShelf();
    if (c.peak && eq.DesignPeak(3, 1000.0, 2) == trieq::kDesignOk) sections[ch][count++] = &eq.Peak();
  }
  const size_t blockSamples = static_cast<size_t>(kBlock) * static_cast<size_t>(c.channels);
  const std::vector<float> noise = Noise(blockSamples);
  std::vector<float> block(blockSamples);
  const Clock::time_point start = Clock::now();
  for (int32_t done = 0; done < kFrames; done += kBlock) {
    std::memcpy(block.data(), noise.data(), blockSamples * sizeof(float));
    trieq::FilterInterleaved(block.data(), c.channels, sections, count, kBlock);
  }
  const double seconds = Seconds(start);
  *sink += block[0];
  trieq::ChannelEq::Destroy(eqs[0]);
  trieq::ChannelEq::Destroy(eqs[1]);
  return seconds;
}

// Seconds per set call and per 256-frame process call, stereo, all three bands.
void TimeSetAndProcess(double* set, double* process, float* sink) {
  constexpr int kCalls = 30000;
  trieq_eq* eq = MakeEq(kConfigs[3]);
  std::vector<float> block = Noise(2 * 256);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    const double hz = 200.0 + (i % 1000) * 7.25, gain = (i % 47) * 0.5 - 11.5;
    switch (i % 3) {
      case 0: trieq_eq_set_low_shelf(eq, hz, gain); break;
      case 1: trieq_eq_set_high_shelf(eq, hz, gain); break;
      default: trieq_eq_set_peak(eq, hz, gain, 1.0 + i % 17); break;
    }
  }
  *set = std::fmin(*set, Seconds(start) / kCalls);
  start = Clock::now();
  for (int i = 0; i < kCalls; ++i) trieq_eq_process(eq, block.data(), 256);
  *process = std::fmin(*process, Seconds(start) / kCalls);
  *sink += block[0];
  trieq_eq_destroy(eq);
}

}  // namespace

int main() {
  float sink = 0.0f;
  double chainSink = 0.0;
  const int32_t lengths[] = {64, 256, 4096};
  double fastestLimit = 1e30;
  std::printf("trieq_eq_process, time per frame / limit (in brackets the floor (n + k - 1) / n "
              "for k sections), fastest of %d runs over %d frames\n\n",
              kRepetitions, kFrames);
  std::printf("| configuration | n = 64 | n = 256 | n = 4096 | kernel 4096 | process 4096 / kernel 4096 |"
              " 64 / floor | 256 / floor |\n|---|---|---|---|---|---|---|---|\n");
  for (const Config& c : kConfigs) {
    double limit = 1e30, kernel = 1e30, process[3] = {1e30, 1e30, 1e30};
    for (int r = 0; r < kRepetitions; ++r) {
      limit = std::fmin(limit, trieq_bench::TimeChainSteps(kFrames, &chainSink));
      kernel = std::fmin(kernel, TimeKernel(c, &sink));
      for (int i = 0; i < 3; ++i) process[i] = std::fmin(process[i], TimeProcess(c, lengths[i], &sink));
    }
    fastestLimit = std::fmin(fastestLimit, limit);
    const int k = c.Sections();
    double floor[3];
    for (int i = 0; i < 3; ++i) floor[i] = static_cast<double>(lengths[i] + k - 1) / lengths[i];
    std::printf("| %s | %.3f (%.3f) | %.3f (%.3f) | %.3f (%.3f) | %.3f | %.3f | %.3f | %.3f |\n", c.name,
                process[0] / limit, floor[0], process[1] / limit, floor[1], process[2] / limit,
                floor[2], kernel / limit, process[2] / kernel, process[0] / limit / floor[0],
                process[1] / limit / floor[1]);
  }
  // The denominator itself: on a machine whose other work slows this core
  // down, it is slower than on a quiet one, and the ratios may not hold.
  std::printf("\nthe limit: %.3f ns per frame\n", fastestLimit * 1e9 / kFrames);
  double set = 1e30, process = 1e30;
  for (int r = 0; r < kRepetitions; ++r) TimeSetAndProcess(&set, &process, &sink);
  std::printf("stereo, all 3: one set call %.1f ns, one 256-frame process call %.1f ns: set / process "
              "%.3f\n", set * 1e9, process * 1e9, set / process);
  return sink == 12345.0f && chainSink == 1.0 ? 1 : 0;
}
