// Samples as dithered integers (audio/dither.h), two side by side: the one
// conversion whose cost is close to the equaliser's own, written for SSE2.
#ifndef TRIEQ_CLI_PCM_DITHER_H
#define TRIEQ_CLI_PCM_DITHER_H

#include <cstdint>

namespace trieq_cli {

// `frames` interleaved frames of `channels` (1 to kMostChannels) from `in`
// into `out` as `bits`-bit integers (8 to 16), left-justified: each sample
// is what ToPcm(in * gain, bits, DitherAt(channel, firstFrame + frame))
// gives, bit for bit, `firstFrame` being the file's frame of in[0]. Returns
// how many saturated.
int64_t ToPcmDithered(const float* in, int32_t* out, int64_t frames, int channels,
                      int64_t firstFrame, double gain, int bits);

}  // namespace trieq_cli

#endif
