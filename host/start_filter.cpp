// The exported entry: one call filters one whole stream.
#include <cstdint>

#include "engine/block_kernel.h"
#include "engine/channel_eq.h"
#include "host/band_control.h"
#include "trieq/filter_job.h"
#include "support/fp_env.h"

namespace trieq {

namespace {

constexpr int32_t kBytesPerFloat = 4;
constexpr int32_t kBytesPerDouble = 8;
constexpr float kLastFractionBelowOne = 0x1.fffffep-1f;  // nextafterf(1, 0)

// A record the library can serve; anything else is left alone untouched.
bool Servable(const FilterJob* job) {
  return job != nullptr && (job->channels == 1 || job->channels == 2) && job->totalFrames >= 0 &&
         job->alloc != nullptr && job->free != nullptr && job->progress != nullptr &&
         job->read != nullptr && job->write != nullptr;
}

// Host memory of one run, held from alloc to free: the interleaved block
// buffer and one double work buffer per channel. The block is filtered in
// place, so the work buffers are not written; they are still obtained and
// given back, because hosts see those calls.
struct StreamBuffers {
  static constexpr int kCount = 3;
  void* held[kCount] = {nullptr, nullptr, nullptr};

  float* Block() const { return static_cast<float*>(held[0]); }
};

// Runs each channel's enabled sections, in the cascade order low shelf, high
// shelf, peak, over the block in place: widened on load, narrowed on store.
void FilterBlock(const BandSwitches& on, const RunEqualisers& run, const StreamBuffers& buffers,
                 int32_t frames) {
  IirSection* sections[kMaxKernelChannels][kMaxKernelSections] = {};
  int count = 0;
  for (int c = 0; c < run.channels; ++c) {
    ChannelEq& eq = *run.eqs[c];
    count = 0;
    if (on.lowShelf) sections[c][count++] = &eq.LowShelf();
    if (on.highShelf) sections[c][count++] = &eq.HighShelf();
    if (on.peak) sections[c][count++] = &eq.Peak();
  }
  FilterInterleaved(buffers.Block(), run.channels, sections, count, frames);
}

void StreamBlocks(const FilterJob& job, const BandSwitches& on, const RunEqualisers& run,
                  const StreamBuffers& buffers, FpEnvironment& env) {
  const bool sweeping = job.sweepFrequency != nullptr;
  int32_t remaining = job.totalFrames;
  int32_t done = 0;
  bool stop = false;
  while (remaining > 0 && !stop) {
    const int32_t n = remaining < kBlockFrames ? remaining : kBlockFrames;

    const int32_t delivered = env.CallHost(job.read, job.context, buffers.Block(), n);
    if (delivered != n) stop = true;
    // Only frames the host delivered are filtered and handed back.
    const int32_t frames = delivered < 0 ? 0 : (delivered < n ? delivered : n);

    float fraction =
        static_cast<float>(static_cast<double>(done) / static_cast<double>(job.totalFrames));
    // Past 2^24 frames the quotient of the last block can round up to 1,
    // which is never reported: the largest float below 1 stands in for it.
    if (fraction >= 1.0f) fraction = kLastFractionBelowOne;
    env.CallHost(job.progress, job.context, fraction);

    if (sweeping) SweepBands(job, on, run, done, env);

    // With no band on the block goes back exactly as read, bit for bit.
    if (on.Any()) FilterBlock(on, run, buffers, frames);

    const int32_t accepted = env.CallHost(job.write, job.context, buffers.Block(), frames);
    if (accepted != frames) stop = true;

    done += n;
    remaining -= n;
  }
}

void Run(const FilterJob& job, FpEnvironment& env) {
  RunEqualisers run;
  run.channels = job.channels;
  const double sampleRate = static_cast<double>(job.sampleRate);
  run.eqs[0] = ChannelEq::Create(sampleRate);
  run.eqs[1] = ChannelEq::Create(sampleRate);
  const bool haveEqualisers = run.eqs[0] != nullptr && run.eqs[1] != nullptr;

  const BandSwitches on = BandSwitches::FromJob(job);
  if (haveEqualisers) DesignBandsAtSetup(job, on, run);

  const int32_t sizes[StreamBuffers::kCount] = {run.channels * kBlockFrames * kBytesPerFloat,
                                                kBlockFrames * kBytesPerDouble,
                                                kBlockFrames * kBytesPerDouble};
  StreamBuffers buffers;
  bool haveBuffers = true;
  for (int i = 0; i < StreamBuffers::kCount && haveBuffers; ++i) {
    buffers.held[i] = env.CallHost(job.alloc, sizes[i]);
    haveBuffers = buffers.held[i] != nullptr;
  }

  if (haveEqualisers && haveBuffers) StreamBlocks(job, on, run, buffers, env);

  for (void* held : buffers.held) {
    if (held != nullptr) env.CallHost(job.free, held);
  }
  ChannelEq::Destroy(run.eqs[0]);
  ChannelEq::Destroy(run.eqs[1]);
}

}  // namespace

}  // namespace trieq

// Hosts built with older compilers may call with the stack aligned to only 4
// bytes; realign on entry where that matters.
#if defined(__i386__)
#define TRIEQ_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define TRIEQ_REALIGN_STACK
#endif

extern "C" TRIEQ_EXPORT TRIEQ_REALIGN_STACK void TRIEQ_CALL _StartFilter(const FilterJob* job) {
  if (!trieq::Servable(job)) return;
  trieq::FpEnvironment env;
  trieq::Run(*job, env);
}
