#include "equaliser_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "trieq/filter_job.h"

namespace trieq_cli {

namespace {

// What the callbacks reach through the record's context.
struct RunContext {
  StreamIo* io = nullptr;
  const Sweep* sweep = nullptr;  // null: no sweep
  int64_t totalFrames = 0;
};

// alloc/free carry no context; one run at a time, so a flag of the thread's
// own serves to tell the caller that memory ran out.
thread_local bool tAllocFailed = false;

void* TRIEQ_CALL HostAlloc(int32_t byteCount) {
  void* p = byteCount > 0 ? std::malloc(static_cast<size_t>(byteCount)) : nullptr;
  if (p == nullptr) tAllocFailed = true;
  return p;
}

void TRIEQ_CALL HostFree(void* buffer) { std::free(buffer); }

void TRIEQ_CALL HostProgress(void* context, float fraction) {
  static_cast<RunContext*>(context)->io->Progress(fraction);
}

int32_t TRIEQ_CALL HostRead(void* context, float* buffer, int32_t frameCount) {
  return static_cast<RunContext*>(context)->io->Read(buffer, frameCount);
}

int32_t TRIEQ_CALL HostWrite(void* context, float* buffer, int32_t frameCount) {
  return static_cast<RunContext*>(context)->io->Write(buffer, frameCount);
}

double TRIEQ_CALL HostSweep(void* context, int32_t position) {
  const RunContext* run = static_cast<RunContext*>(context);
  return SweptFrequency(*run->sweep, position, run->totalFrames);
}

FilterJob MakeJob(const EqSettings& eq, uint32_t sampleRate, int16_t channels,
                  int32_t totalFrames, RunContext* context) {
  FilterJob job;
  std::memset(&job, 0, sizeof job);
  job.alloc = HostAlloc;
  job.free = HostFree;
  job.progress = HostProgress;
  job.read = HostRead;
  job.write = HostWrite;
  job.sweepFrequency = eq.sweep ? HostSweep : nullptr;
  job.totalFrames = totalFrames;
  job.channels = channels;
  job.sampleRate = sampleRate;
  if (eq.lowShelf.given) {
    job.lowShelfFreq = eq.lowShelf.freq;
    job.lowShelfGain = eq.lowShelf.gain;
  }
  if (eq.highShelf.given) {
    job.highShelfFreq = eq.highShelf.freq;
    job.highShelfGain = eq.highShelf.gain;
  }
  job.peakQ = eq.peak.q;
  if (eq.peak.given) {
    job.peakFreq = eq.peak.freq;
    job.peakGain = eq.peak.gain;
  }
  job.context = context;
  return job;
}

// A mono stream that starts with a unit impulse and keeps what comes back.
class ImpulseIo : public StreamIo {
 public:
  explicit ImpulseIo(int32_t length) { response_.reserve(static_cast<size_t>(length)); }

  int32_t Read(float* buffer, int32_t frameCount) noexcept override {
    for (int32_t i = 0; i < frameCount; ++i) buffer[i] = 0.0f;
    if (delivered_ == 0 && frameCount > 0) buffer[0] = 1.0f;
    delivered_ += frameCount;
    return frameCount;
  }
  int32_t Write(const float* buffer, int32_t frameCount) noexcept override {
    response_.insert(response_.end(), buffer, buffer + frameCount);
    return frameCount;
  }
  std::vector<float>& Response() { return response_; }

 private:
  int64_t delivered_ = 0;
  std::vector<float> response_;
};

}  // namespace

double SweptFrequency(const Sweep& sweep, int64_t position, int64_t totalFrames) {
  const int64_t blocks = (totalFrames + kBlockFrames - 1) / kBlockFrames;
  const int64_t block = position / kBlockFrames;
  const double t = blocks > 1 ? static_cast<double>(block) / static_cast<double>(blocks - 1) : 0.0;
  if (sweep.shape == SweepShape::kLin) return sweep.from + (sweep.to - sweep.from) * t;
  return sweep.from * std::pow(sweep.to / sweep.from, t);
}

bool RunEqualiser(const EqSettings& eq, uint32_t sampleRate, int16_t channels,
                  int32_t totalFrames, StreamIo& io) {
  RunContext context;
  context.io = &io;
  context.sweep = eq.sweep ? &*eq.sweep : nullptr;
  context.totalFrames = totalFrames;
  const FilterJob job = MakeJob(eq, sampleRate, channels, totalFrames, &context);
  tAllocFailed = false;
  _StartFilter(&job);
  return !tAllocFailed;
}

bool BandActs(BandKind kind, const Band& band, float freq, uint32_t sampleRate) {
  if (band.gain == 0) return false;
  EqSettings only;
  Band probe = band;
  probe.given = true;
  probe.freq = freq;
  switch (kind) {
    case BandKind::kLowShelf: only.lowShelf = probe; break;
    case BandKind::kHighShelf: only.highShelf = probe; break;
    case BandKind::kPeak: only.peak = probe; break;
  }
  constexpr int32_t kProbeFrames = 8;
  ImpulseIo io(kProbeFrames);
  if (!RunEqualiser(only, sampleRate, 1, kProbeFrames, io)) return false;
  const std::vector<float>& out = io.Response();
  if (out.size() != static_cast<size_t>(kProbeFrames)) return false;
  for (int32_t i = 0; i < kProbeFrames; ++i) {
    const float untouched = i == 0 ? 1.0f : 0.0f;
    if (out[static_cast<size_t>(i)] != untouched) return true;
  }
  return false;
}

std::vector<float> ImpulseResponse(const EqSettings& use, uint32_t sampleRate, int32_t maxLength,
                                   double tailLimit) {
  EqSettings bands = use;
  bands.sweep.reset();
  int32_t length = 1 << 15;
  for (;;) {
    ImpulseIo io(length);
    if (!RunEqualiser(bands, sampleRate, 1, length, io)) throw RunError("out of memory");
    std::vector<float>& h = io.Response();
    if (h.size() != static_cast<size_t>(length)) throw RunError("the library ended the run early");
    double peak = 0.0;
    for (float v : h) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    // The last eighth must have died away.
    double tail = 0.0;
    for (size_t i = h.size() - h.size() / 8; i < h.size(); ++i) {
      tail = std::max(tail, std::fabs(static_cast<double>(h[i])));
    }
    if (tail <= tailLimit * peak || length >= maxLength) {
      // Drop the silent end.
      size_t end = h.size();
      while (end > 1 && std::fabs(static_cast<double>(h[end - 1])) <= tailLimit * peak) --end;
      h.resize(end);
      return std::move(h);
    }
    length = std::min(maxLength, length * 2);
  }
}

}  // namespace trieq_cli
