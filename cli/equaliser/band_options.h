// The band options that the process and response commands share.
#ifndef TRIEQ_CLI_BAND_OPTIONS_H
#define TRIEQ_CLI_BAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>

#include "base/settings.h"

namespace trieq_cli {

// The band options as typed; parsed by our own rules for clear messages.
struct BandArgs {
  std::string lowShelf;
  std::string highShelf;
  std::string peak;
};

void AddBandOptions(CLI::App& command, BandArgs& args);
// Throws UsageError.
EqSettings ParseBands(const BandArgs& args);

}  // namespace trieq_cli

#endif
