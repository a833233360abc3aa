// What normalising measures of the equalised stream: its sample peak and its
// integrated loudness after EBU R128 (ITU-R BS.1770), the latter by
// libebur128.
#ifndef TRIEQ_CLI_LEVEL_METER_H
#define TRIEQ_CLI_LEVEL_METER_H

#include <ebur128.h>

#include <cstdint>
#include <vector>

#include "audio/sample_stats.h"

namespace trieq_cli {

class LevelMeter {
 public:
  // `loudness`: also measure the loudness (costs a filter per channel).
  // Throws std::bad_alloc, or RunError when libebur128 refuses the
  // channels or the rate.
  LevelMeter(int channels, int sampleRate, bool loudness);
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  // Takes frameCount interleaved frames. Allocates nothing: the loudness
  // is kept as libebur128's histogram of blocks, not a list of them. A NaN
  // or an infinity is measured as 0, as the peak leaves it out: given to
  // libebur128's filter, it would stay in its memory and leave every later
  // block of the stream unmeasured.
  void Add(const float* samples, int64_t frameCount);

  // The largest magnitude of the finite samples, and their non-finite ones.
  const SampleStats& Stats() const { return stats_; }
  // Integrated loudness in LUFS; -infinity when no 400 ms block rose above
  // the gate's -70 LUFS (a stream that short or that quiet has none).
  double Loudness() const;

 private:
  ebur128_state* state_ = nullptr;  // owned; null: no loudness asked
  int channels_;
  int64_t frames_ = 0;
  SampleStats stats_;
  std::vector<float> finite_;  // a block holding non-finite samples, made finite
};

}  // namespace trieq_cli

#endif
