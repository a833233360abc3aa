// Several chains of sections stepped in lockstep.
#ifndef TRIEQ_ENGINE_CASCADE_H
#define TRIEQ_ENGINE_CASCADE_H

#include <cstdint>

#include "engine/iir_section.h"

namespace trieq {

constexpr int kMaxChains = 2;
constexpr int kMaxSectionsPerChain = 3;

// One chain: `count` sections in series over one buffer.
struct SectionChain {
  IirSection* sections[kMaxSectionsPerChain] = {nullptr, nullptr, nullptr};
  int count = 0;
  double* samples = nullptr;
};

// Filters `frames` samples of every chain in place. All chains must hold the
// same number of sections (1 to 3); `chainCount` is 1 or 2. The result is bit
// for bit that of running each section over its whole buffer in turn: each
// section sees the same inputs in the same order. Stepping the independent
// recursions side by side only lets the processor overlap their latencies.
void ProcessChains(SectionChain* chains, int chainCount, int32_t frames);

}  // namespace trieq

#endif
