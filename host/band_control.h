// Designing the enabled bands: once before the first block, and before every
// block while the host sweeps the frequency.
#ifndef TRIEQ_HOST_BAND_CONTROL_H
#define TRIEQ_HOST_BAND_CONTROL_H

#include <cstdint>

#include "engine/channel_eq.h"
#include "trieq/filter_job.h"
#include "support/fp_env.h"

namespace trieq {

// Which bands take part in a run: set once at its start from the gains (not 0
// is on) and never changed, even when a band's design is refused.
struct BandSwitches {
  bool lowShelf = false;
  bool highShelf = false;
  bool peak = false;

  static BandSwitches FromJob(const FilterJob& job) {
    BandSwitches on;
    on.lowShelf = job.lowShelfGain != 0;
    on.highShelf = job.highShelfGain != 0;
    on.peak = job.peakGain != 0;
    return on;
  }
  bool Any() const { return lowShelf || highShelf || peak; }
};

// The equalisers of a run: eqs[0] for the first channel, eqs[1] for the
// second, which is designed only when the stream has two channels.
struct RunEqualisers {
  ChannelEq* eqs[2] = {nullptr, nullptr};
  int16_t channels = 1;
};

// Designs every enabled band at the record's own frequencies, band by band:
// first channel, then second.
void DesignBandsAtSetup(const FilterJob& job, const BandSwitches& on, const RunEqualisers& run);

// When the host sweeps: asks it for this block's frequency and re-designs every
// enabled band there, channel by channel. Histories run on untouched.
void SweepBands(const FilterJob& job, const BandSwitches& on, const RunEqualisers& run,
                int32_t framesDone, FpEnvironment& env);

}  // namespace trieq

#endif
