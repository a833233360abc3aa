// The library called directly, the way the tests expect the program to call it.
#ifndef TRIEQ_CLI_TESTS_LIBRARY_HOST_H
#define TRIEQ_CLI_TESTS_LIBRARY_HOST_H

#include <cstdint>
#include <functional>
#include <vector>

namespace cli_test {

struct Bands {
  float lowFreq = 0.0f;
  int32_t lowGain = 0;
  float highFreq = 0.0f;
  int32_t highGain = 0;
  float peakFreq = 0.0f;
  int32_t peakGain = 0;
  int32_t peakQ = 2;
};

// Frequency for the block starting at a position; empty: no sweep.
using SweepRule = std::function<double(int32_t position)>;

// _StartFilter over the whole of `in` (interleaved), through its own host.
std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep = {});

}  // namespace cli_test

#endif
