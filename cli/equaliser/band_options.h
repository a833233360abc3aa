// The band options that the process and response commands share.
#ifndef TRIEQ_CLI_BAND_OPTIONS_H
#define TRIEQ_CLI_BAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>

#include "base/settings.h"
#include "equaliser/band_shape.h"

namespace trieq_cli {

// The band options as typed; parsed by our own rules for clear messages.
struct BandArgs {
  std::string lowShelf;
  std::string highShelf;
  std::string peak;
  bool heard = false;   // --heard: the typed frequencies are where the bands are heard
  bool strict = false;  // --strict: a band that does not keep its shape is refused
};

void AddBandOptions(CLI::App& command, BandArgs& args);
// Throws UsageError.
EqSettings ParseBands(const BandArgs& args);
FrequencyMeaning MeaningOf(const BandArgs& args);
// The warnings of `realised` on standard error, or with `strict` the first
// as a refusal (UsageError); its notes too unless `quiet`.
void ReportRealised(const RealisedBands& realised, bool strict, bool quiet);

}  // namespace trieq_cli

#endif
