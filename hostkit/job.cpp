#include "hostkit/job.h"

#include <cstdlib>
#include <cstring>

namespace trieq_hostkit {

BandSetting& Bands::operator[](BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return lowShelf;
    case BandKind::kHighShelf: return highShelf;
    case BandKind::kPeak: break;
  }
  return peak;
}

const BandSetting& Bands::operator[](BandKind kind) const {
  return const_cast<Bands&>(*this)[kind];
}

Bands Bands::Only(BandKind kind, const BandSetting& band) {
  Bands bands;
  bands[kind] = band;
  return bands;
}

namespace {
// alloc carries no context: a refusal is told through the thread.
thread_local bool tAllocRefused = false;
}  // namespace

void* TRIEQ_CALL MallocBytes(int32_t byteCount) {
  void* p = byteCount > 0 ? std::malloc(static_cast<size_t>(byteCount)) : nullptr;
  if (p == nullptr) tAllocRefused = true;
  return p;
}

void TRIEQ_CALL FreeBytes(void* buffer) { std::free(buffer); }

void TRIEQ_CALL IgnoreProgress(void*, float) {}

FilterJob MakeJob(const Bands& bands, uint32_t sampleRate, int16_t channels,
                  int32_t totalFrames, const Callbacks& callbacks) {
  FilterJob job;
  std::memset(&job, 0, sizeof job);
  job.alloc = callbacks.alloc;
  job.free = callbacks.free;
  job.progress = callbacks.progress;
  job.read = callbacks.read;
  job.write = callbacks.write;
  job.sweepFrequency = callbacks.sweepFrequency;
  job.totalFrames = totalFrames;
  job.channels = channels;
  job.sampleRate = sampleRate;
  job.lowShelfFreq = bands.lowShelf.freq;
  job.lowShelfGain = bands.lowShelf.gain;
  job.highShelfFreq = bands.highShelf.freq;
  job.highShelfGain = bands.highShelf.gain;
  job.peakFreq = bands.peak.freq;
  job.peakGain = bands.peak.gain;
  job.peakQ = bands.peak.q;
  job.context = callbacks.context;
  return job;
}

bool RunJob(const FilterJob& job) {
  tAllocRefused = false;
  _StartFilter(&job);
  return !tAllocRefused;
}

}  // namespace trieq_hostkit
