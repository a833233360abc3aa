// Throughput of one section and of whole runs through the entry point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/channel_eq.h"
#include "filter_job.h"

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

struct Stream {
  std::vector<float> samples;
  int channels = 1;
  int64_t at = 0;
};

void* TRIEQ_CALL Alloc(int32_t bytes) { return std::malloc(size_t(bytes)); }
void TRIEQ_CALL Free(void* p) { std::free(p); }
void TRIEQ_CALL Progress(void*, float) {}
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
  FilterJob job{};
  job.alloc = Alloc;
  job.free = Free;
  job.progress = Progress;
  job.read = Read;
  job.write = Write;
  job.sweepFrequency = state.range(2) ? Sweep : nullptr;
  job.totalFrames = 441000;  // 10 s at 44.1 kHz
  job.channels = int16_t(stream.channels);
  job.sampleRate = 44100;
  job.lowShelfFreq = 200.0f;
  job.lowShelfGain = bands >= 1 ? 4 : 0;
  job.highShelfFreq = 6000.0f;
  job.highShelfGain = bands >= 2 ? -3 : 0;
  job.peakFreq = 1000.0f;
  job.peakGain = bands >= 3 ? 6 : 0;
  job.peakQ = 4;
  job.context = &stream;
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

}  // namespace
