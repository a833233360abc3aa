// An equaliser that lives between calls: up to 64 interleaved channels that
// share their bands' settings, each with its own sections and history, fed
// through the block kernel buffer by buffer.
#ifndef TRIEQ_STREAM_STREAM_EQ_H
#define TRIEQ_STREAM_STREAM_EQ_H

#include <cstddef>
#include <cstdint>

#include "engine/block_kernel.h"
#include "engine/channel_eq.h"

namespace trieq {

// The bands in the order the cascade runs them.
enum class Band { kLowShelf = 0, kHighShelf = 1, kPeak = 2 };
constexpr int kBandCount = 3;

class StreamEq {
 public:
  static constexpr int kMaxChannels = 64;

  // Null for a channel count outside 1..kMaxChannels, a sample rate that is
  // not a finite number above 0, or when memory runs out (then nothing is
  // left allocated). Every band starts off, every history at zero.
  static StreamEq* Create(double sampleRate, int channels);
  static void Destroy(StreamEq* eq);

  // Designs the band once, at channel 0's equaliser, and on kDesignOk copies
  // the coefficients into every other channel's section: the designs are
  // functions of their arguments alone, so this is what designing each
  // channel would load. A gain of 0 (kDesignOk, pass-through) switches the
  // band off; a band switched on from off starts from zero history on every
  // channel; re-designing a band that is on keeps its history; any refusal
  // changes nothing. Returns the design's result (band_design.h).
  int32_t Design(Band band, double gainDb, double freq, double q);

  // Filters `frames` interleaved frames in place through the bands that are
  // on, in cascade order; nothing when none is.
  void Process(float* samples, size_t frames);

  // Zero history in every section, on or off.
  void ClearHistory();

  bool On(Band band) const { return on_[static_cast<int>(band)]; }
  int Channels() const { return channels_; }
  double SamplePeriod() const { return eqs_[0]->SamplePeriod(); }
  // Channel c's section of a band.
  const IirSection& Section(int channel, Band band) const;

 private:
  StreamEq() = default;
  ~StreamEq();
  StreamEq(const StreamEq&) = delete;
  StreamEq& operator=(const StreamEq&) = delete;

  IirSection& SectionOf(int channel, Band band);
  // Refreshes the kernel's view of each channel pair after a band changes.
  void Arrange();
  // Channels 2p and 2p + 1 (or 2p alone, the last of an odd count) through
  // the kernel, gathered into pairBuffer_ piece by piece.
  void ProcessPair(int pair, float* samples, size_t frames);

  // Frames gathered per piece when there are more than two channels.
  static constexpr int32_t kPairFrames = 512;

  int channels_ = 0;
  bool on_[kBandCount] = {false, false, false};
  int sectionCount_ = 0;  // bands on
  ChannelEq* eqs_[kMaxChannels] = {};
  // Per pair of channels, the sections the kernel runs: [pair][lane][k].
  IirSection* pairs_[kMaxChannels / 2][kMaxKernelChannels][kMaxKernelSections] = {};
  float pairBuffer_[kPairFrames * kMaxKernelChannels] = {};
};

}  // namespace trieq

#endif
