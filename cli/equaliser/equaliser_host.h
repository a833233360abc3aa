// The program's side of the library boundary: the equaliser's settings as a
// record (through the host kit), the callbacks that serve a file's stream,
// and the measurements the commands make through the library.
#ifndef TRIEQ_CLI_EQUALISER_HOST_H
#define TRIEQ_CLI_EQUALISER_HOST_H

#include <cstdint>
#include <vector>

#include <trieq/trieq.h>
#include "base/settings.h"

namespace trieq_cli {

// Where a run's samples come from and go to. Implementations must not throw:
// every call is made from inside the library. A short count ends the run.
class StreamIo {
 public:
  virtual ~StreamIo() = default;
  // Fills frameCount interleaved frames; returns the frames delivered.
  virtual int32_t Read(float* buffer, int32_t frameCount) noexcept = 0;
  // Takes frameCount filtered frames; returns the frames accepted.
  virtual int32_t Write(const float* buffer, int32_t frameCount) noexcept = 0;
  // Fraction of the stream finished before the current block.
  virtual void Progress(float /*fraction*/) noexcept {}
};

// Frequency of the block starting at `position` in a stream of totalFrames:
// FROM for the first block, TO for the last, log or linear in between.
double SweptFrequency(const Sweep& sweep, int64_t position, int64_t totalFrames);

// One whole stream through _StartFilter with the given bands (and sweep).
// channels 1 or 2, totalFrames up to kMaxStreamFrames. Returns false when the
// library could not be given memory for its buffers.
bool RunEqualiser(const EqSettings& eq, uint32_t sampleRate, int16_t channels,
                  int32_t totalFrames, StreamIo& io);

// Whether the library really designs this band at `freq` (rounded to a float
// as the library receives it): runs a short impulse through it with only that
// band on and sees whether anything changed. A refused design leaves the
// band's section passing the signal untouched, bit for bit.
bool BandActs(BandKind kind, const Band& band, float freq, uint32_t sampleRate);

// The impulse response of the equaliser as the library realises it, with
// only the bands in `use` (each band's own frequency, no sweep): long enough
// that the tail has died away below 1e-12 of the peak, at most 2^22 frames.
std::vector<float> ImpulseResponse(const EqSettings& use, uint32_t sampleRate);

}  // namespace trieq_cli

#endif
