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

// The dither's value for one sample: the sum of the two halves of a 64-bit
// hash of (channel, frame), each a uniform integer below 2^32, as a
// triangular value on (-1, 1) in steps of 2^-32 (exact in a double). The
// hash is SplitMix64's output function (Steele, Lea, Flood, "Fast
// splittable pseudorandom number generators", 2014) at position
// frame * 256 + channel + 1 of its sequence from a fixed seed: distinct for
// every (channel, frame) of a file, and with no state carried from one
// sample to the next, so the value is the same whatever the blocks, and
// samples can be done side by side. `channel` is below 256.
inline uint64_t DitherBits(int channel, int64_t frame) {
  const uint64_t position =
      (static_cast<uint64_t>(frame) << 8) + static_cast<uint64_t>(channel) + 1;
  uint64_t z = kDitherSeed + position * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline double DitherAt(int channel, int64_t frame) {
  const uint64_t bits = DitherBits(channel, frame);
  const uint64_t sum = (bits >> 32) + (bits & 0xFFFFFFFFull);  // below 2^33
  return static_cast<double>(sum) * (1.0 / 4294967296.0) - 1.0;
}

}  // namespace trieq_cli

#endif
