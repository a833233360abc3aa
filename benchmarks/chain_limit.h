// The limit the recursion sets on this machine: the time of `steps` steps of
// y = widen(narrow((f - a y) - g)), each waiting for the one before, as a
// section's y1 does (a multiply, two subtractions, the narrowing and the
// widening). No frame through any section can take less.
#ifndef TRIEQ_BENCHMARKS_CHAIN_LIMIT_H
#define TRIEQ_BENCHMARKS_CHAIN_LIMIT_H

#include <chrono>
#include <cstdint>

namespace trieq_bench {

inline volatile double chainA = 0.5, chainF = 0.75, chainG = 0.125;

// Out of line, so that y stays in a register as a section's y1 does.
__attribute__((noinline)) inline double TimeChainSteps(int32_t steps, double* sink) {
  const double a = chainA, f = chainF, g = chainG;
  double y = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < steps; ++i) y = static_cast<float>((f - a * y) - g);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *sink = y;
  return seconds;
}

}  // namespace trieq_bench

#endif
