// How much audio each output format holds, decided before anything is
// written: a WAV that would pass what its 32-bit sizes count is written as
// RF64 instead, and a format with no such escape is refused.
#ifndef TRIEQ_CLI_OUTPUT_CAPACITY_H
#define TRIEQ_CLI_OUTPUT_CAPACITY_H

#include <cstdint>
#include <string>

namespace trieq_cli {

// The most bytes of audio data that a format whose header counts bytes in 32
// bits holds: 4 GiB, less 1 MiB kept for the header and the tags.
constexpr int64_t kMost32BitBytes = (int64_t{1} << 32) - (int64_t{1} << 20);

// The most frames `format` holds for `channels`; INT64_MAX when its sizes do
// not limit it (W64, RF64, CAF, AU, FLAC, Ogg, MP3, ...). Compressed samples
// are counted at the most bits they can take.
int64_t MostFrames(int format, int channels);

// The extensions of the formats that hold `frames` frames of the samples of
// `format`: "wav (written as RF64), rf64, w64, caf"; "" for none.
std::string FormatsThatHold(int format, int channels, int64_t frames);

// The format OUT is written in.
struct OutputPlan {
  int format = 0;
  // RF64 that libsndfile writes as an ordinary WAV (WAVE_FORMAT_EXTENSIBLE,
  // with room kept in a JUNK chunk) when the stream ends below the WAV limit.
  bool downgradeWhenSmall = false;
};

// The format to write `frames` frames in (< 0: a stream whose length is
// known only at its end): `format` when it holds them, RF64 for a WAV that
// would not (for an unknown length, RF64 that becomes a WAV when small).
// Throws UsageError, naming `outName`, when a known length does not fit and
// there is no escape; an unknown length is then held to MostFrames while
// running.
OutputPlan PlanOutput(int format, int channels, int64_t frames, const std::string& outName);

}  // namespace trieq_cli

#endif
