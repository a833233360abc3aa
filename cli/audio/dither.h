// TPDF dither for integer outputs of 16 bits or fewer: the sum of two
// independent uniform values of +-1/2 step, added to a sample (in steps of
// the output) before it is rounded, so that the rounding error is noise of a
// fixed power (1/4 step squared: 1/12 of rounding plus 2/12 of the dither)
// that does not follow the signal, and a quiet signal keeps its shape.
//
// The value added to each sample depends only on its channel and its frame
// (DitherAt), so the noise added is the same whatever the block sizes and
// however many samples are done at once, and two runs give the same file.
#ifndef TRIEQ_CLI_DITHER_H
#define TRIEQ_CLI_DITHER_H

#include <cstdint>

namespace trieq_cli {

// The dither's fixed seed ("triqdith" in ASCII).
constexpr uint64_t kDitherSeed = 0x7472697164697468ull;

// xorshift64* (Vigna, "An experimental exploration of Marsaglia's xorshift
// generators, scrambled", 2016): 64 bits of state, never 0, and 64 bits of
// scrambled output per step: the demo's noise.
class Xorshift64Star {
 public:
  explicit Xorshift64Star(uint64_t state) : state_(state) {}

  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }

 private:
  uint64_t state_;
};

// The most channels a file may have: DitherBits keeps room for 128 pairs
// in every frame.
constexpr int kMostChannels = 256;

// The dither's values come from a 64-bit hash of the frame and the pair of
// channels: SplitMix64's output function (Steele, Lea, Flood, "Fast
// splittable pseudorandom number generators", 2014) at position
// frame * 128 + channel / 2 + 1 of its sequence from a fixed seed, distinct
// for every frame and pair of a file. Its four 16-bit quarters are four
// uniform integers: channel 2k takes the low two, channel 2k + 1 the high
// two. No state is carried from one sample to the next, so a value is the
// same whatever the blocks, and the samples can be done side by side.
// `channel` is below kMostChannels.
//
// DitherBits is DitherMix(DitherStart(channel, frame)): the sequence's
// value at the position, then the output function; the value at the same
// pair of the next frame is kDitherFrameStep further on.
constexpr uint64_t kDitherGamma = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kDitherFrameStep = kDitherGamma << 7;

inline uint64_t DitherStart(int channel, int64_t frame) {
  const uint64_t position =
      (static_cast<uint64_t>(frame) << 7) + static_cast<uint64_t>(channel >> 1) + 1;
  return kDitherSeed + position * kDitherGamma;
}

inline uint64_t DitherMix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline uint64_t DitherBits(int channel, int64_t frame) {
  return DitherMix(DitherStart(channel, frame));
}

// The value for one sample: two uniform values on [-1/2, 1/2] in steps of
// 2^-16, centred (each (q + 1/2) / 2^16 - 1/2 for a quarter q of
// DitherBits), summed: a triangular value on (-1, 1), of mean 0, exact in a
// double.
inline double DitherAt(int channel, int64_t frame) {
  const uint64_t half = DitherBits(channel, frame) >> (32 * (channel & 1)) & 0xFFFFFFFFull;
  const uint64_t sum = (half & 0xFFFF) + (half >> 16) + 1;  // 1 to 2^17 - 1
  return static_cast<double>(sum) * (1.0 / 65536.0) - 1.0;
}

}  // namespace trieq_cli

#endif
