// The checks that depend on the sample rate, made before anything is
// written: every frequency up to half the rate, and every design the run will
// ask the library for, probed through the library itself.
#ifndef TRIEQ_CLI_DESIGN_CHECKS_H
#define TRIEQ_CLI_DESIGN_CHECKS_H

#include <cstdint>
#include <string>

#include "base/settings.h"

namespace trieq_cli {

// Accepts a frequency above 0 and up to half the sample rate, half the rate
// itself included. Throws UsageError naming `what`.
void CheckFrequencyInRange(double freq, uint32_t sampleRate, const std::string& what);

// Every given band's frequency (or the sweep's ends) in range, and every
// design the run will ask for (each swept block's too, given the stream's
// length) one that the library makes. Throws UsageError with the range of
// frequencies it accepts for that band and gain.
void CheckAgainstRate(const EqSettings& eq, uint32_t sampleRate, int64_t totalFrames);

}  // namespace trieq_cli

#endif
