// Samples as integers, dithered (audio/dither.h) or not, two side by side,
// written for SSE2: the conversion, the clipping count, the peak of the
// integers and that of the samples before rounding all in one pass, so that
// an integer output costs little more than the equaliser's own work.
#ifndef TRIEQ_CLI_PCM_DITHER_H
#define TRIEQ_CLI_PCM_DITHER_H

#include <cstdint>

namespace trieq_cli {

// What a block's conversion found besides its integers.
struct PcmFindings {
  int64_t clipped = 0;     // samples that saturated
  int64_t peak = 0;        // the largest magnitude of the integers, left-justified in 32 bits
  double largest = 0.0;    // the largest |in * gain| of those that are not NaN (may be infinite)
  bool nonFinite = false;  // some in * gain was NaN or infinite
};

// `frames` interleaved frames of `channels` (1 to kMostChannels) from `in`
// into `out` as `bits`-bit integers (8 to 32), left-justified in 32 bits:
// each sample is what ToPcm(in * gain, bits, d) gives, bit for bit, with d
// DitherAt(channel, firstFrame + frame) when `dither` is set and 0
// otherwise, `firstFrame` being the file's frame of in[0]. A block whose
// samples are all finite and none saturates is done in one pass; any other
// is done again, with the care those samples need.
PcmFindings ToPcmBlock(const float* in, int32_t* out, int64_t frames, int channels,
                       int64_t firstFrame, double gain, int bits, bool dither);

// The same for 8 to 16 bits, left-justified in 16 bits (the high half of
// the 32-bit value): what libsndfile's short calls take, which it stores
// as it stores the high half of an int.
PcmFindings ToPcmBlock(const float* in, int16_t* out, int64_t frames, int channels,
                       int64_t firstFrame, double gain, int bits, bool dither);

}  // namespace trieq_cli

#endif
