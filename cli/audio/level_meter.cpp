#include "audio/level_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "base/errors.h"

namespace trieq_cli {

namespace {
constexpr int64_t kFiniteFrames = 1024;
}  // namespace

LevelMeter::LevelMeter(int channels, int sampleRate, bool loudness) : channels_(channels) {
  if (!loudness) return;
  state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                        EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
  if (state_ == nullptr) throw std::bad_alloc();
  // libebur128 lays the first six channels out as 5.1 (the fourth, LFE,
  // left out) and leaves every later one out; those count here with the
  // weight of a front channel, so that the whole file is measured.
  for (int c = 6; c < channels; ++c) {
    ebur128_set_channel(state_, static_cast<unsigned>(c), EBUR128_LEFT);
  }
  finite_.resize(static_cast<size_t>(kFiniteFrames) * static_cast<size_t>(channels));
}

LevelMeter::~LevelMeter() {
  if (state_ != nullptr) ebur128_destroy(&state_);
}

void LevelMeter::Add(const float* samples, int64_t frameCount) {
  const int64_t nonFinite = stats_.NonFinite();
  stats_.Scan(samples, frameCount, channels_, frames_);
  frames_ += frameCount;
  if (state_ == nullptr) return;
  if (stats_.NonFinite() == nonFinite) {
    ebur128_add_frames_float(state_, samples, static_cast<size_t>(frameCount));
    return;
  }
  const size_t perFrame = static_cast<size_t>(channels_);
  for (int64_t done = 0; done < frameCount;) {
    const int64_t n = std::min<int64_t>(kFiniteFrames, frameCount - done);
    const float* from = samples + static_cast<size_t>(done) * perFrame;
    for (size_t i = 0; i < static_cast<size_t>(n) * perFrame; ++i) {
      finite_[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
    }
    ebur128_add_frames_float(state_, finite_.data(), static_cast<size_t>(n));
    done += n;
  }
}

double LevelMeter::Loudness() const {
  double lufs = -HUGE_VAL;
  if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) {
    return -HUGE_VAL;
  }
  return lufs;
}

}  // namespace trieq_cli
