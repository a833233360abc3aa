#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace trieq_cli {

int64_t ResampledFrames(int64_t frames, int fromRate, int toRate) {
  // At most 2^31 frames times a rate below 2^20: well inside 63 bits.
  return (frames * toRate * 2 + fromRate) / (int64_t{2} * fromRate);
}

Resampler::Resampler(int channels, int fromRate, int toRate, int64_t blockFrames)
    : channels_(channels), fromRate_(fromRate), toRate_(toRate), blockFrames_(blockFrames) {
  in_.resize(static_cast<size_t>(blockFrames * channels));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality,
                      &runtime);
  if (soxr_ == nullptr || error != nullptr) {
    soxr_delete(soxr_);
    soxr_ = nullptr;
    throw RunError("the resampler (libsoxr) refused " + std::to_string(fromRate) + " Hz to " +
                   std::to_string(toRate) + " Hz" + (error != nullptr ? std::string(": ") + error
                                                                      : std::string()));
  }
}

Resampler::~Resampler() { soxr_delete(soxr_); }

int64_t Resampler::Read(float* out, int64_t frameCount, FrameSource& source) noexcept {
  int64_t done = 0;
  while (done < frameCount) {
    if (total_ >= 0 && given_ + done >= total_) break;
    if (inPos_ == inHave_ && !ended_) {
      inHave_ = source.Pull(in_.data(), blockFrames_);
      if (inHave_ < 0) inHave_ = 0;
      inPos_ = 0;
      pulled_ += inHave_;
      if (inHave_ < blockFrames_) {
        ended_ = true;
        total_ = ResampledFrames(pulled_, fromRate_, toRate_);
      }
    }
    int64_t want = frameCount - done;
    if (total_ >= 0) want = std::min(want, total_ - given_ - done);
    float* dest = out + done * channels_;
    if (drained_) {
      // The converter's tail came short of the count: silence to it.
      std::fill(dest, dest + want * channels_, 0.0f);
      done += want;
      break;
    }
    size_t used = 0;
    size_t made = 0;
    const bool flushing = ended_ && inPos_ == inHave_;
    // A null input tells libsoxr the input has ended: it then gives out what
    // its filter still holds.
    const soxr_error_t error =
        soxr_process(soxr_, flushing ? nullptr : in_.data() + inPos_ * channels_,
                     flushing ? 0 : static_cast<size_t>(inHave_ - inPos_), &used, dest,
                     static_cast<size_t>(want), &made);
    if (error != nullptr) {
      drained_ = true;
      break;
    }
    inPos_ += static_cast<int64_t>(used);
    done += static_cast<int64_t>(made);
    // Nothing taken and nothing given out: the converter holds no more.
    if (made == 0 && (flushing || used == 0)) drained_ = true;
  }
  given_ += done;
  return done;
}

}  // namespace trieq_cli
