#include "host/band_control.h"

namespace trieq {

namespace {

// Gains and q are whole numbers in the record, converted exactly; frequencies
// widen from float.
void DesignLowShelf(const FilterJob& job, ChannelEq& eq, float hz) {
  eq.DesignLowShelf(static_cast<double>(job.lowShelfGain), static_cast<double>(hz));
}
void DesignHighShelf(const FilterJob& job, ChannelEq& eq, float hz) {
  eq.DesignHighShelf(static_cast<double>(job.highShelfGain), static_cast<double>(hz));
}
void DesignPeak(const FilterJob& job, ChannelEq& eq, float hz) {
  eq.DesignPeak(static_cast<double>(job.peakGain), static_cast<double>(hz),
                static_cast<double>(job.peakQ));
}

#if defined(__i386__)
// The host's sweep callback called as one returning long double, which on
// 32-bit x86 reads the same st(0) as a double return but whole. The type
// differs from the callback's on purpose, so clang's check of indirect
// calls' function types is off here alone.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
long double CallSweepWide(FilterSweepFn sweep, void* context,
                          int32_t framesDone) {
  using WideSweepFn = long double(TRIEQ_CALL*)(void*, int32_t);
  const auto wide = reinterpret_cast<WideSweepFn>(reinterpret_cast<void (*)()>(sweep));
  return wide(context, framesDone);
}
#endif

// The sweep's answer for this block: the value the host returned, rounded
// once to float under the library's rounding (to nearest, ties to even).
float SweptFrequency(const FilterJob& job, int32_t framesDone, FpEnvironment& env) {
#if defined(__i386__)
  // A floating-point result comes back in x87 st(0), whether the host's code
  // declares it float, double or long double, and may hold up to 64
  // significant bits. Called as a function returning long double, the
  // callback's result is stored whole (an 80-bit store does not round, so the
  // host's control word, in force there, cannot change it); the one rounding
  // is the conversion below, an x87 store to float made once CallHost has put
  // the library's control word back. Taken through a double instead it would
  // be rounded twice, the first time in the host's rounding mode.
  const long double returned = env.CallHost(CallSweepWide, job.sweepFrequency, job.context,
                                            framesDone);
#else
  // Elsewhere (x86-64, System V and Windows alike) a double result comes
  // back in xmm0 as just that double; it is narrowed under the library's
  // MXCSR.
  const double returned = env.CallHost(job.sweepFrequency, job.context, framesDone);
#endif
  return static_cast<float>(returned);
}

}  // namespace

void DesignBandsAtSetup(const FilterJob& job, const BandSwitches& on, const RunEqualisers& run) {
  const int used = run.channels == 2 ? 2 : 1;
  if (on.lowShelf) {
    for (int c = 0; c < used; ++c) DesignLowShelf(job, *run.eqs[c], job.lowShelfFreq);
  }
  if (on.highShelf) {
    for (int c = 0; c < used; ++c) DesignHighShelf(job, *run.eqs[c], job.highShelfFreq);
  }
  if (on.peak) {
    for (int c = 0; c < used; ++c) DesignPeak(job, *run.eqs[c], job.peakFreq);
  }
}

void SweepBands(const FilterJob& job, const BandSwitches& on, const RunEqualisers& run,
                int32_t framesDone, FpEnvironment& env) {
  const float hz = SweptFrequency(job, framesDone, env);
  const int used = run.channels == 2 ? 2 : 1;
  for (int c = 0; c < used; ++c) {
    ChannelEq& eq = *run.eqs[c];
    if (on.lowShelf) DesignLowShelf(job, eq, hz);
    if (on.highShelf) DesignHighShelf(job, eq, hz);
    if (on.peak) DesignPeak(job, eq, hz);
  }
}

}  // namespace trieq
