// The block loop of the engine: an interleaved float block through the enabled
// sections of each channel, in place.
#ifndef TRIEQ_ENGINE_BLOCK_KERNEL_H
#define TRIEQ_ENGINE_BLOCK_KERNEL_H

#include <cstdint>

#include "engine/iir_section.h"

namespace trieq {

constexpr int kMaxKernelChannels = 2;
constexpr int kMaxKernelSections = 3;

// Filters `frames` interleaved frames of `channels` (1 or 2) floats in place.
// Channel c passes through sections[c][0], ..., sections[c][sectionCount - 1]
// in that order (sectionCount 0 to 3; for one channel sections[1] is not
// read). The sections are borrowed: the caller owns them, the kernel reads
// their coefficients and carries their history on.
//
// The result is bit for bit that of the literal form: widen the channel to
// doubles, run each section's Process over the whole of it in turn, narrow the
// result to floats; the sections' histories end as Process leaves them. A
// frame count of 0 or below changes nothing.
void FilterInterleaved(float* block, int channels,
                       IirSection* const (&sections)[kMaxKernelChannels][kMaxKernelSections],
                       int sectionCount, int32_t frames);

}  // namespace trieq

#endif
