// The response as CSV, as an SVG plot and as a short table for the terminal.
#ifndef TRIEQ_CLI_PLOT_H
#define TRIEQ_CLI_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "reports/response.h"

namespace trieq_cli {

std::string ResponseCsv(const Response& r);
std::string ResponseSvg(const Response& r);
// The octave frequencies from 31.5 Hz to 16 kHz below half the rate.
std::vector<double> OctaveFrequencies(uint32_t sampleRate);
// The curves at `rows` (each the nearest measured frequency; one row per
// frequency, in ascending order).
std::string ResponseTable(const Response& r, std::vector<double> rows);

}  // namespace trieq_cli

#endif
