#include "library_host.h"

namespace cli_test {

std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep) {
  return trieq_test::LibraryOutput(in, static_cast<int16_t>(channels), sampleRate, bands, sweep);
}

}  // namespace cli_test
