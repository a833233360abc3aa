// One whole stream through _StartFilter from memory: interleaved samples in,
// the frames the library wrote out.
#ifndef TRIEQ_HOSTKIT_MEMORY_RUN_H
#define TRIEQ_HOSTKIT_MEMORY_RUN_H

#include <cstdint>
#include <functional>
#include <vector>

#include "hostkit/job.h"

namespace trieq_hostkit {

// The frequency for the block that starts at `position`; must not throw.
using SweepRule = std::function<double(int32_t position)>;

struct MemoryRun {
  std::vector<float> output;  // interleaved; short when the run ended early
  bool outOfMemory = false;   // the library was refused memory for its buffers
};

// Runs `input` (interleaved frames of `channels`; its size a multiple of
// them, at most kMaxStreamFrames frames) through the bands, swept by `sweep`
// when it is set. Everything is allocated before the run: the callbacks
// allocate nothing and throw nothing.
MemoryRun RunFromMemory(const Bands& bands, uint32_t sampleRate, int16_t channels,
                        const std::vector<float>& input, const SweepRule& sweep = {});

}  // namespace trieq_hostkit

#endif
