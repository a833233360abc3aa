// `trieq process IN... -o DIR`: many files through the equaliser, several at
// once, each into DIR under its own name.
#ifndef TRIEQ_CLI_BATCH_H
#define TRIEQ_CLI_BATCH_H

#include <string>
#include <vector>

#include "app/json_output.h"
#include "app/process.h"

namespace trieq_cli {

struct BatchOptions {
  std::vector<std::string> inputs;
  std::string dir;         // where the outputs go
  int jobs = 1;            // files at once, at least 1
  ProcessOptions common;   // everything but in and out, for every file
  JsonOutput* json = nullptr;  // each file's line, when --json is given
};

// Where the output of `in` goes: DIR, the input's own name, with the
// extension that --format names when one is given (`container`, "" none).
std::string BatchOutputPath(const std::string& in, const std::string& dir,
                            const std::string& container);

// Equalises every input, up to `jobs` at once, each as ProcessFile would on
// its own (the outputs are the same, byte for byte). A file that fails does
// not stop the others. Prints each file's summary or error as it ends, then a
// total, on standard error (and each file's line of JSON to `json`); the progress bar only when one file runs at a
// time. Returns the worst exit status of the files. Throws UsageError before
// anything runs when DIR is not a directory or an input is "-".
int ProcessBatch(const BatchOptions& options);

}  // namespace trieq_cli

#endif
