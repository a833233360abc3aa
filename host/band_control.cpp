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
  const double returned = env.CallHost(job.sweepFrequency, job.context, framesDone);
  const float hz = static_cast<float>(returned);
  const int used = run.channels == 2 ? 2 : 1;
  for (int c = 0; c < used; ++c) {
    ChannelEq& eq = *run.eqs[c];
    if (on.lowShelf) DesignLowShelf(job, eq, hz);
    if (on.highShelf) DesignHighShelf(job, eq, hz);
    if (on.peak) DesignPeak(job, eq, hz);
  }
}

}  // namespace trieq
