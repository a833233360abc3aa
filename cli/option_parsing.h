// The text of the options that set the equaliser, read by our own rules so
// that every refusal names the option and what it accepts.
#ifndef TRIEQ_CLI_OPTION_PARSING_H
#define TRIEQ_CLI_OPTION_PARSING_H

#include <cstdint>
#include <string>

#include "settings.h"

namespace trieq_cli {

constexpr int32_t kMinGain = -24;
constexpr int32_t kMaxGain = 24;
constexpr int32_t kMinQ = 1;
constexpr int32_t kMaxQ = 18;

// "3.5k", "1000", "250Hz" -> Hz: a number above 0 that stays finite and above
// 0 as a float. Throws UsageError naming `what`.
double ParseFrequency(const std::string& text, const std::string& what);
// "FREQ:GAIN" for the shelves, "FREQ:GAIN:Q" for the peak.
Band ParseBand(BandKind kind, const std::string& text);
// "FROM:TO[:log|lin]".
Sweep ParseSweep(const std::string& text);
// One --at frequency: 0 (the response at DC) or a frequency as above, up to
// half of `sampleRate`.
double ParseAtFrequency(const std::string& text, uint32_t sampleRate);

}  // namespace trieq_cli

#endif
