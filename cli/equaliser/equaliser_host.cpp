#include "equaliser/equaliser_host.h"

#include <cmath>

#include "base/errors.h"
#include "hostkit/impulse.h"
#include "hostkit/memory_run.h"

namespace trieq_cli {

namespace {

// What the callbacks reach through the record's context.
struct RunContext {
  StreamIo* io = nullptr;
  const Sweep* sweep = nullptr;  // null: no sweep
  int64_t totalFrames = 0;
};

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

// The bands as the record carries them: a band not given is off.
trieq_hostkit::Bands JobBands(const EqSettings& eq) {
  trieq_hostkit::Bands bands;
  for (BandKind kind : kAllBands) {
    const Band& band = eq.Get(kind);
    if (band.given) bands[kind] = {band.freq, band.gain, band.q};
  }
  bands.peak.q = eq.peak.q;
  return bands;
}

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
  trieq_hostkit::Callbacks callbacks;
  callbacks.progress = HostProgress;
  callbacks.read = HostRead;
  callbacks.write = HostWrite;
  callbacks.sweepFrequency = eq.sweep ? HostSweep : nullptr;
  callbacks.context = &context;
  return trieq_hostkit::RunJob(
      trieq_hostkit::MakeJob(JobBands(eq), sampleRate, channels, totalFrames, callbacks));
}

bool BandActs(BandKind kind, const Band& band, float freq, uint32_t sampleRate) {
  if (band.gain == 0) return false;
  const trieq_hostkit::Bands only = trieq_hostkit::Bands::Only(kind, {freq, band.gain, band.q});
  constexpr size_t kProbeFrames = 8;
  std::vector<float> impulse(kProbeFrames, 0.0f);
  impulse[0] = 1.0f;
  const trieq_hostkit::MemoryRun run = trieq_hostkit::RunFromMemory(only, sampleRate, 1, impulse);
  if (run.outOfMemory || run.output.size() != kProbeFrames) return false;
  return run.output != impulse;
}

std::vector<float> ImpulseResponse(const EqSettings& use, uint32_t sampleRate) {
  trieq_hostkit::ImpulseResponse response = trieq_hostkit::MeasureImpulse(JobBands(use), sampleRate);
  switch (response.status) {
    case trieq_hostkit::ImpulseStatus::kOutOfMemory: throw RunError("out of memory");
    case trieq_hostkit::ImpulseStatus::kDiedAway:
    case trieq_hostkit::ImpulseStatus::kCut: break;
  }
  return std::move(response.h);
}

}  // namespace trieq_cli
