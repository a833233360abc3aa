// The checks every command makes on a file it is about to write, before any
// work is done: one rule for all of them.
#ifndef TRIEQ_CLI_OUTPUT_CHECKS_H
#define TRIEQ_CLI_OUTPUT_CHECKS_H

#include <string>

namespace trieq_cli {

// Throws UsageError (exit status 1) when `path` cannot take a new file: it is
// a directory or not a regular file, it exists and `force` is not set, its
// folder is missing, or its name is too long for the folder. `what` names the
// file in messages ("OUT", "--svg"). A folder that exists but refuses the
// file shows only when writing, as a failure (exit status 2).
void CheckOutputPath(const std::string& path, const std::string& what, bool force);

}  // namespace trieq_cli

#endif
