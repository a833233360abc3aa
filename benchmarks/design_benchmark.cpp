// The cost of a design against the cost of filtering one block, and of the
// library's arc tangent and 10^x against the C run-time's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/channel_eq.h"
#include "support/cr_math.h"

namespace {

constexpr int kFreqs = 256;

std::vector<double> SweepFrequencies() {
  std::vector<double> f(kFreqs);
  for (int i = 0; i < kFreqs; ++i) f[i] = 20.0 * std::pow(1000.0, (i + 0.37) / kFreqs);
  return f;
}

// One run measures both: the mean time of a design (each band in turn, a
// new frequency each time, as a sweep makes them) and of one 4096-frame block
// through one section; design_per_block is their ratio, in percent.
void BM_DesignShareOfBlock(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  trieq::ChannelEq* eq = trieq::ChannelEq::Create(44100.0);
  const std::vector<double> freqs = SweepFrequencies();
  std::vector<double> x(4096);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * double(i));
  eq->DesignPeak(6.0, 1000.0, 2.0);
  double designNs = 0.0;
  double blockNs = 0.0;
  int64_t designs = 0;
  int64_t blocks = 0;
  int k = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 30; ++i, ++k) {
      const double f = freqs[k % kFreqs];
      const double g = double(k % 49 - 24);
      benchmark::DoNotOptimize(eq->DesignLowShelf(g, f));
      benchmark::DoNotOptimize(eq->DesignHighShelf(g, f));
      benchmark::DoNotOptimize(eq->DesignPeak(g == 0.0 ? 3.0 : g, f, double(1 + k % 18)));
    }
    const auto t1 = Clock::now();
    eq->DesignPeak(6.0, 1000.0, 2.0);
    const auto t2 = Clock::now();
    eq->Peak().Process(x.data(), 4096);
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    designNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    blockNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    designs += 90;
    ++blocks;
  }
  const double perDesign = designNs / double(designs);
  const double perBlock = blockNs / double(blocks);
  state.counters["design_ns"] = perDesign;
  state.counters["block_ns"] = perBlock;
  state.counters["design_per_block_pct"] = 100.0 * perDesign / perBlock;
  trieq::ChannelEq::Destroy(eq);
}
BENCHMARK(BM_DesignShareOfBlock);

std::vector<double> WarpArguments() {
  std::vector<double> v;
  for (double f : SweepFrequencies()) v.push_back(((f * 6.28318530718) * (1.0 / 44100.0)) * 0.5);
  return v;
}

std::vector<double> GainArguments() {
  std::vector<double> v;
  for (int i = 0; i < kFreqs; ++i) v.push_back((double(i % 49) - 24.0 + i / 1000.0) * 0.05);
  return v;
}

void BM_Function(benchmark::State& state, double (*f)(double), std::vector<double> (*args)()) {
  const std::vector<double> a = args();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(a[i++ % a.size()]));
  }
}

double LibAtan(double x) { return std::atan(x); }
double LibExp10(double x) { return std::pow(10.0, x); }

BENCHMARK_CAPTURE(BM_Function, CrAtan, trieq::CrAtan, WarpArguments);
BENCHMARK_CAPTURE(BM_Function, std_atan, LibAtan, WarpArguments);
BENCHMARK_CAPTURE(BM_Function, CrExp10, trieq::CrExp10, GainArguments);
BENCHMARK_CAPTURE(BM_Function, std_pow10, LibExp10, GainArguments);

}  // namespace
