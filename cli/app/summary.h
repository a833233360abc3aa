// What `trieq process` says of a finished run, on standard error.
#ifndef TRIEQ_CLI_SUMMARY_H
#define TRIEQ_CLI_SUMMARY_H

#include <cstdint>
#include <string>

#include "app/process.h"

namespace trieq_cli {

// The one-line summary (none when quiet) and the warnings, on standard error
// (standard output may be the audio).
void PrintSummary(const ProcessOptions& options, const ProcessSummary& summary);

// "0.500 s": `frames` at `rate`, as the messages of a run give times.
std::string Seconds(int64_t frames, int rate);

}  // namespace trieq_cli

#endif
