// The limit the recursion sets on this machine: the time of `steps` steps of
// y = widen(narrow((f - a y) - g)), each waiting for the one before, as a
// section's y1 does (a multiply, two subtractions, the narrowing and the
// widening). No frame through any section can take less.
//
// On x86 the step is written out as the block kernel's own instructions, so
// that nothing but those five operations lies on the chain whatever the
// compiler makes of the loop: left to itself, gcc's 32-bit code copies y
// between registers on the chain, and on processors that do not eliminate
// that copy the "limit" comes out slower than the kernel.
#ifndef TRIEQ_BENCHMARKS_CHAIN_LIMIT_H
#define TRIEQ_BENCHMARKS_CHAIN_LIMIT_H

#include <chrono>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace trieq_bench {

inline volatile double chainA = 0.5, chainF = 0.75, chainG = 0.125;

// Out of line, so that y stays in a register as a section's y1 does.
__attribute__((noinline)) inline double TimeChainSteps(int32_t steps, double* sink) {
#if defined(__i386__) || defined(__x86_64__)
  const __m128d a = _mm_set1_pd(chainA), f = _mm_set1_pd(chainF), g = _mm_set1_pd(chainG);
  __m128d y = _mm_setzero_pd(), t;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < steps; ++i) {
    // t = f - a y; t = t - g; y = widen(narrow(t)).
    __asm__("mulpd %[a], %[y]\n\t"
            "movapd %[f], %[t]\n\t"
            "subpd %[y], %[t]\n\t"
            "subpd %[g], %[t]\n\t"
            "cvtpd2ps %[t], %[t]\n\t"
            "cvtps2pd %[t], %[y]"
            : [y] "+x"(y), [t] "=&x"(t)
            : [a] "x"(a), [f] "x"(f), [g] "x"(g));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *sink = _mm_cvtsd_f64(y);
#else
  const double a = chainA, f = chainF, g = chainG;
  double y = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < steps; ++i) y = static_cast<float>((f - a * y) - g);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *sink = y;
#endif
  return seconds;
}

}  // namespace trieq_bench

#endif
