// The library called directly, the way the tests expect the program to call
// it, served by the library's own test host (tests/fake_host.h). Compiled
// into the harness so that _StartFilter comes from the shared library, as for
// the program, also in suites that link the static one.
#ifndef TRIEQ_CLI_TESTS_LIBRARY_HOST_H
#define TRIEQ_CLI_TESTS_LIBRARY_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "fake_host.h"

namespace cli_test {

using trieq_test::Bands;
using trieq_test::SweepRule;

// _StartFilter over the whole of `in` (interleaved); swept unless `sweep` is empty.
std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep = {});

// A loud mono 16-bit WAV written to `path` (TestSignal of amplitude 0.9,
// seed 11) and the library's output for it through a low shelf of +12 dB at
// 1 kHz, the program's "--low-shelf 1k:12": an output that clips in 16 bits.
struct LoudInput {
  Audio stored;
  std::vector<float> boosted;
};
LoudInput WriteLoudInput(const std::string& path, int sampleRate, int64_t frames);

}  // namespace cli_test

#endif
