// The command line through to an exit status: the first word checked before
// CLI11 sees it, the parse, the chosen command's run, and each failure mapped
// to its message and status.
#ifndef TRIEQ_CLI_RUN_COMMANDS_H
#define TRIEQ_CLI_RUN_COMMANDS_H

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

#include "base/command.h"

namespace trieq_cli {

// Parses argv into `app`, whose commands `commands` registered, and runs the
// chosen one; returns the exit status, a failure printed as its message.
int RunCommands(CLI::App& app, const std::vector<std::unique_ptr<Command>>& commands, int argc,
                char** argv);

}  // namespace trieq_cli

#endif
