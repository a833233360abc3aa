// --in-format raw and what goes with it: the rate, channels and sample type
// that a file of raw samples cannot give itself.
#ifndef TRIEQ_CLI_RAW_INPUT_H
#define TRIEQ_CLI_RAW_INPUT_H

#include <string>

#include "audio/input_file.h"

namespace trieq_cli {

// The options as typed; "" for one not given.
struct RawInputArgs {
  std::string format;    // --in-format
  std::string rate;      // --in-rate
  std::string channels;  // --in-channels
  std::string type;      // --in-type
};

// The raw format the options name; RawFormat() (not raw) when none is given.
// Throws UsageError for an unknown --in-format, a missing or refused rate,
// channel count or type, and for any of them without --in-format raw.
RawFormat ParseRawInput(const RawInputArgs& args);

}  // namespace trieq_cli

#endif
