// The library called directly, the way the tests expect the program to call
// it, served by the library's own test host (tests/fake_host.h). Compiled
// into the harness so that _StartFilter comes from the shared library, as for
// the program, also in suites that link the static one.
#ifndef TRIEQ_CLI_TESTS_LIBRARY_HOST_H
#define TRIEQ_CLI_TESTS_LIBRARY_HOST_H

#include <cstdint>
#include <vector>

#include "fake_host.h"

namespace cli_test {

using trieq_test::Bands;
using trieq_test::SweepRule;

// _StartFilter over the whole of `in` (interleaved); swept unless `sweep` is empty.
std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep = {});

}  // namespace cli_test

#endif
