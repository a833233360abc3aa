#include "audio/level_meter.h"

#include <ebur128.h>

#include <cmath>
#include <new>
#include <string>

#include "base/errors.h"

namespace trieq_cli {

LevelMeter::LevelMeter(int channels, int sampleRate, bool loudness) : channels_(channels) {
  if (!loudness) return;
  state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                        EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
  if (state_ == nullptr) throw std::bad_alloc();
}

LevelMeter::~LevelMeter() {
  if (state_ != nullptr) ebur128_destroy(&state_);
}

void LevelMeter::Add(const float* samples, int64_t frameCount) {
  stats_.Scan(samples, frameCount, channels_, frames_);
  frames_ += frameCount;
  if (state_ != nullptr) ebur128_add_frames_float(state_, samples, static_cast<size_t>(frameCount));
}

double LevelMeter::Loudness() const {
  double lufs = -HUGE_VAL;
  if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) {
    return -HUGE_VAL;
  }
  return lufs;
}

}  // namespace trieq_cli
