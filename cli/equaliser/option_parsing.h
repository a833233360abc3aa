// The text of the options that set the equaliser, read by our own rules so
// that every refusal names the option and what it accepts.
#ifndef TRIEQ_CLI_OPTION_PARSING_H
#define TRIEQ_CLI_OPTION_PARSING_H

#include <cstdint>
#include <string>

#include "base/settings.h"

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

// --gain: "-6", "+3.5", "-6dB" -> dB, a finite number from kMinOutputGainDb
// to kMaxOutputGainDb (where 10^(dB/20) stays a finite number above 0).
constexpr double kMinOutputGainDb = -6000.0;
constexpr double kMaxOutputGainDb = 6000.0;
double ParseOutputGain(const std::string& text);
// The factor of a gain in dB: 10^(dB/20), computed as pow(10, dB / 20) in
// double; exactly 1 for 0 dB.
double GainFactor(double db);

// --rate: "44100", "44.1k" -> Hz, a whole number from kMinRate to kMaxRate.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 768000;
uint32_t ParseRate(const std::string& text);
// --points: a whole number from 2 to 10000.
int ParsePoints(const std::string& text);

}  // namespace trieq_cli

#endif
