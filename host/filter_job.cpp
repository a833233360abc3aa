// The record's layout is a contract with hosts built separately, often by
// other compilers: pin it.
#include "trieq/filter_job.h"

#include <cstddef>

#define TRIEQ_AT(field, offset32, offset64)                                             \
  static_assert(offsetof(FilterJob, field) == (sizeof(void*) == 4 ? offset32 : offset64), \
                "FilterJob." #field " moved")

TRIEQ_AT(alloc, 0, 0);
TRIEQ_AT(free, 4, 8);
TRIEQ_AT(progress, 8, 16);
TRIEQ_AT(read, 12, 24);
TRIEQ_AT(write, 16, 32);
TRIEQ_AT(sweepFrequency, 20, 40);
TRIEQ_AT(totalFrames, 24, 48);
TRIEQ_AT(channels, 28, 52);
TRIEQ_AT(reserved, 30, 54);
TRIEQ_AT(sampleRate, 32, 56);
TRIEQ_AT(highShelfFreq, 36, 60);
TRIEQ_AT(highShelfGain, 40, 64);
TRIEQ_AT(lowShelfFreq, 44, 68);
TRIEQ_AT(lowShelfGain, 48, 72);
TRIEQ_AT(peakFreq, 52, 76);
TRIEQ_AT(peakGain, 56, 80);
TRIEQ_AT(peakQ, 60, 84);
TRIEQ_AT(context, 64, 88);
static_assert(sizeof(FilterJob) == (sizeof(void*) == 4 ? 68 : 96), "FilterJob size");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");
