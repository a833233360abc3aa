#include "library_host.h"

#include <sndfile.h>

namespace cli_test {

std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep) {
  return trieq_test::LibraryOutput(in, static_cast<int16_t>(channels), sampleRate, bands, sweep);
}

LoudInput WriteLoudInput(const std::string& path, int sampleRate, int64_t frames) {
  LoudInput loud;
  loud.stored = WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sampleRate,
                           TestSignal(1, frames, 0.9, 11));
  Bands boost;
  boost.lowShelfFreq = 1000.0f;
  boost.lowShelfGain = 12;
  loud.boosted = LibraryOutput(loud.stored.samples, 1, static_cast<uint32_t>(sampleRate), boost);
  return loud;
}

}  // namespace cli_test
