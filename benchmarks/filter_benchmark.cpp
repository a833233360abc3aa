// Throughput of one section and of whole runs through the entry point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "chain_limit.h"
#include "engine/channel_eq.h"
#include "hostkit/job.h"
#include "support/fp_env.h"

namespace {

void BM_SectionProcess(benchmark::State& state) {
  trieq::ChannelEq* eq = trieq::ChannelEq::Create(44100.0);
  eq->DesignPeak(6.0, 1000.0, 2.0);
  std::vector<double> x(4096);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * double(i));
  for (auto _ : state) {
    eq->Peak().Process(x.data(), 4096);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4096);
  trieq::ChannelEq::Destroy(eq);
}
BENCHMARK(BM_SectionProcess);

// The recursion's limit per frame (chain_limit.h): what no section can beat.
// ns_per_frame times a file's frames is the filtering part of a floor for
// whole programs (scripts/compare-sox).
void BM_ChainLimit(benchmark::State& state) {
  constexpr int32_t kSteps = 1 << 16;
  double sink = 0.0;
  for (auto _ : state) state.SetIterationTime(trieq_bench::TimeChainSteps(kSteps, &sink));
  benchmark::DoNotOptimize(sink);
  state.counters["ns_per_frame"] = benchmark::Counter(
      1e-9 * double(kSteps) * double(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainLimit)->UseManualTime();

struct Stream {
  std::vector<float> samples;
  int channels = 1;
  int64_t at = 0;
};

int32_t TRIEQ_CALL Read(void* ctx, float* buffer, int32_t frames) {
  Stream* s = static_cast<Stream*>(ctx);
  const int64_t n = int64_t(frames) * s->channels;
  for (int64_t i = 0; i < n; ++i) buffer[i] = s->samples[size_t((s->at + i) % int64_t(s->samples.size()))];
  s->at += n;
  return frames;
}
int32_t TRIEQ_CALL Write(void*, float* buffer, int32_t frames) {
  benchmark::DoNotOptimize(buffer[0]);
  return frames;
}
double TRIEQ_CALL Sweep(void*, int32_t position) { return 200.0 + double(position % 441000) * 0.01; }

// args: channels, bands enabled (0..3), sweep (0/1)
void BM_Run(benchmark::State& state) {
  Stream stream;
  stream.channels = int(state.range(0));
  const int bands = int(state.range(1));
  stream.samples.resize(65536);
  for (size_t i = 0; i < stream.samples.size(); ++i) stream.samples[i] = float(std::sin(0.003 * double(i)) * 0.5);
  trieq_hostkit::Bands eq;
  eq.lowShelf = {200.0f, bands >= 1 ? 4 : 0};
  eq.highShelf = {6000.0f, bands >= 2 ? -3 : 0};
  eq.peak = {1000.0f, bands >= 3 ? 6 : 0, 4};
  trieq_hostkit::Callbacks callbacks;
  callbacks.read = Read;
  callbacks.write = Write;
  callbacks.sweepFrequency = state.range(2) ? Sweep : nullptr;
  callbacks.context = &stream;
  const FilterJob job = trieq_hostkit::MakeJob(eq, 44100, int16_t(stream.channels),
                                               441000,  // 10 s at 44.1 kHz
                                               callbacks);
  for (auto _ : state) {
    stream.at = 0;
    _StartFilter(&job);
  }
  state.SetItemsProcessed(state.iterations() * job.totalFrames);
}
BENCHMARK(BM_Run)
    ->ArgNames({"channels", "bands", "sweep"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 3, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 2, 0})
    ->Args({2, 3, 0})
    ->Args({2, 3, 1})
    ->Unit(benchmark::kMillisecond);

// One host callback as the library makes it: through the floating-point
// guard (host's settings in, library's back), or directly (guard:0) for the
// ratio. x87cw is the host's x87 control word: 895 (0x37f) is what Linux
// starts with, 639 (0x27f) what 64-bit Windows does.
int32_t TRIEQ_CALL Echo(void*, float*, int32_t frames) { return frames; }

void BM_HostCall(benchmark::State& state) {
  const bool guarded = state.range(0) != 0;
#if defined(__i386__) || defined(__x86_64__)
  uint16_t hostControl = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(hostControl));
  const uint16_t control = static_cast<uint16_t>(state.range(1));
  __asm__ __volatile__("fldcw %0" : : "m"(control));
#endif
  int32_t frames = 4096;
  {
    trieq::FpEnvironment env;
    FilterReadFn fn = Echo;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state) {
      frames = guarded ? env.CallHost(fn, static_cast<void*>(nullptr), static_cast<float*>(nullptr),
                                      frames)
                       : fn(nullptr, nullptr, frames);
      benchmark::DoNotOptimize(frames);
    }
  }
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fldcw %0" : : "m"(hostControl));
#endif
}
BENCHMARK(BM_HostCall)
    ->ArgNames({"guard", "x87cw"})
    ->Args({0, 0x37F})
    ->Args({1, 0x37F})
    ->Args({1, 0x27F});

}  // namespace
