// `trieq demo`: a synthetic stereo signal through the default equaliser.
#ifndef TRIEQ_CLI_DEMO_H
#define TRIEQ_CLI_DEMO_H

#include <string>

#include "base/settings.h"

namespace trieq_cli {

// Low shelf 100 Hz +6 dB, high shelf 8 kHz +4 dB, peak 1 kHz -6 dB q 2.
EqSettings DemoSettings();

// Writes demo-input.wav, demo-output.wav, demo-response.svg and
// demo-response.csv into dir (made when missing) and prints what changed,
// band by band. Earlier demo files are replaced only with `force`; without
// it, any of them there is a UsageError before anything is written.
void RunDemo(const std::string& dir, bool force);

}  // namespace trieq_cli

#endif
