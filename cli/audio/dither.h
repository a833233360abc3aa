// TPDF dither for integer outputs of 16 bits or fewer: the sum of two
// independent uniform values of +-1/2 step, added to a sample (in steps of
// the output) before it is rounded, so that the rounding error is noise of a
// fixed power (1/4 step squared: 1/12 of rounding plus 2/12 of the dither)
// that does not follow the signal, and a quiet signal keeps its shape.
//
// Every output file starts each channel's generator afresh from a seed that
// depends only on the channel's index, and each channel draws two values per
// sample in the order of its samples. The noise added is therefore the same
// whatever the block sizes, and two runs give the same file.
#ifndef TRIEQ_CLI_DITHER_H
#define TRIEQ_CLI_DITHER_H

#include <cstdint>

namespace trieq_cli {

// xorshift64* (Vigna, "An experimental exploration of Marsaglia's xorshift
// generators, scrambled", 2016): 64 bits of state, never 0, and 64 bits of
// scrambled output per step. The project's one generator of fixed noise.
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

// The dither's values: the top 32 bits of xorshift64*'s output.
class DitherGenerator {
 public:
  // Channel 0 is the first (left) channel.
  explicit DitherGenerator(int channel) : bits_(SeedFor(channel)) {}

  // A value from the triangular distribution on (-1, 1): steps of the output.
  double Next() {
    const double a = Uniform();
    const double b = Uniform();
    return a + b;
  }

  // The generator's first state for `channel`: splitmix64 of a fixed number
  // plus the channel, never 0 (a state xorshift cannot leave).
  static uint64_t SeedFor(int channel) {
    uint64_t z = 0x7472696571646974ull + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(channel + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z == 0 ? 1 : z;
  }

 private:
  // Uniform on [-1/2, 1/2) in steps of 2^-32: exact in a double.
  double Uniform() { return static_cast<double>(bits_.Next() >> 32) * (1.0 / 4294967296.0) - 0.5; }

  Xorshift64Star bits_;
};

}  // namespace trieq_cli

#endif
