// What `trieq process --json` says of each file: its summary, or how it
// failed, as one line of JSON (docs/json.md gives every field).
#ifndef TRIEQ_CLI_SUMMARY_JSON_H
#define TRIEQ_CLI_SUMMARY_JSON_H

#include <cstddef>
#include <string>

#include "app/process.h"

namespace trieq_cli {

// The summary of a file that was written; `index` is its place among the
// inputs (0 for a single file). One line, newline included.
std::string SummaryJson(size_t index, const ProcessOptions& options, const ProcessSummary& summary);

// A file that was not written: its exit status (1 or 2) and the message,
// without "trieq: ". One line, newline included.
std::string FailureJson(size_t index, const ProcessOptions& options, int status,
                        const std::string& message);

}  // namespace trieq_cli

#endif
