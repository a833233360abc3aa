// A FilterJob filled from a host's settings: the bands, the stream's shape
// and the callbacks that serve it. Every program of the project that runs
// the library builds its records here.
#ifndef TRIEQ_HOSTKIT_JOB_H
#define TRIEQ_HOSTKIT_JOB_H

#include <cstdint>

#include <trieq/trieq.h>

namespace trieq_hostkit {

enum class BandKind { kLowShelf, kHighShelf, kPeak };

constexpr BandKind kAllBands[] = {BandKind::kLowShelf, BandKind::kHighShelf, BandKind::kPeak};

// One band as the record carries it: a gain of 0 switches it off; q is the
// peak's sharpness and read for the peak only.
struct BandSetting {
  float freq = 0.0f;  // Hz
  int32_t gain = 0;   // whole dB
  int32_t q = 2;
};

struct Bands {
  BandSetting lowShelf;
  BandSetting highShelf;
  BandSetting peak;

  BandSetting& operator[](BandKind kind);
  const BandSetting& operator[](BandKind kind) const;
  // `band` in the place of `kind`, every other band off.
  static Bands Only(BandKind kind, const BandSetting& band);
};

// The library's memory comes from malloc and free; progress goes nowhere.
// MallocBytes notes a refusal in a flag of the calling thread, which RunJob
// reads.
void* TRIEQ_CALL MallocBytes(int32_t byteCount);
void TRIEQ_CALL FreeBytes(void* buffer);
void TRIEQ_CALL IgnoreProgress(void* context, float fraction);

struct Callbacks {
  FilterAllocFn alloc = MallocBytes;
  FilterFreeFn free = FreeBytes;
  FilterProgressFn progress = IgnoreProgress;
  FilterReadFn read = nullptr;
  FilterWriteFn write = nullptr;
  FilterSweepFn sweepFrequency = nullptr;  // null: no sweep
  void* context = nullptr;
};

// The record for one stream: every byte set, the reserved field 0.
FilterJob MakeJob(const Bands& bands, uint32_t sampleRate, int16_t channels,
                  int32_t totalFrames, const Callbacks& callbacks);

// _StartFilter(&job). Returns false when a MallocBytes call of the run was
// refused (the library then passes nothing through). One run at a time per
// thread.
bool RunJob(const FilterJob& job);

}  // namespace trieq_hostkit

#endif
