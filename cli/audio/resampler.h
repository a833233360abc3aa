// A stream of interleaved frames changed from one sample rate to another by
// libsoxr, pulled block by block from a source at the first rate.
//
// libsoxr because it is what SoX and FFmpeg's resampler use, well kept in
// Debian, and fast at a high quality. It runs here at SOXR_HQ: 20 bits of
// precision (a stop band below -120 dB, beyond what a float's rounding
// leaves audible) and a pass band flat to 91 % of the lower rate's half. At
// that precision libsoxr takes its single-precision engine, whose vector
// code needs only SSE, which every x86-64 processor has: one result on every
// machine the command is built for. One thread, so that the result never
// depends on scheduling.
#ifndef TRIEQ_CLI_RESAMPLER_H
#define TRIEQ_CLI_RESAMPLER_H

#include <cstdint>
#include <vector>

struct soxr;

namespace trieq_cli {

// Where the resampler gets its input: up to frameCount frames, fewer only at
// the end of the stream (or on a failure, which the source keeps).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int64_t Pull(float* buffer, int64_t frameCount) = 0;

};

// The frames at `toRate` that a stream of `frames` at `fromRate` becomes:
// frames * toRate / fromRate, rounded to the nearest (halves up).
int64_t ResampledFrames(int64_t frames, int fromRate, int toRate);

class Resampler {
 public:
  // Throws RunError when libsoxr refuses the rates, std::bad_alloc when
  // memory runs out: the buffers are all made here.
  Resampler(int channels, int fromRate, int toRate, int64_t blockFrames);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Fills up to frameCount frames (at most blockFrames) at the new rate,
  // pulling what it needs from `source`. The stream comes out as
  // ResampledFrames(frames pulled) frames in all, whatever the blocks: the
  // converter's tail after the end of the input, cut or padded with silence
  // to that count. Returns fewer than asked only at its end. Allocates
  // nothing and throws nothing.
  int64_t Read(float* out, int64_t frameCount, FrameSource& source) noexcept;

  // Frames pulled from the source so far, and whether it has ended.
  int64_t FramesPulled() const { return pulled_; }
  bool SourceEnded() const { return ended_; }
  // Once the source has ended: the frames still to come out.
  int64_t FramesLeft() const { return total_ < 0 ? 0 : total_ - given_; }

 private:
  soxr* soxr_ = nullptr;  // owned
  int channels_;
  int fromRate_;
  int toRate_;
  int64_t blockFrames_;
  std::vector<float> in_;  // one block of input
  int64_t inPos_ = 0;      // frames of in_ used
  int64_t inHave_ = 0;     // frames in in_
  int64_t pulled_ = 0;
  int64_t given_ = 0;      // frames handed out
  int64_t total_ = -1;     // frames the stream comes to; -1 until the source ends
  bool ended_ = false;     // the source gave a short block
  bool drained_ = false;   // the converter has nothing more
};

}  // namespace trieq_cli

#endif
