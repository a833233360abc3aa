// trieq: the command-line host of the trieq equaliser library. This file only
// builds the program's command line and hands it its commands.
#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

#include "app/run_commands.h"
#include "base/command.h"

#ifndef TRIEQ_VERSION
#define TRIEQ_VERSION "unknown"
#endif

using namespace trieq_cli;

int main(int argc, char** argv) {
  CLI::App app{"trieq " TRIEQ_VERSION
               ": a three-band equaliser (low shelf, high shelf, peak) for audio files"};
  app.name("trieq");
  app.set_version_flag("--version", "trieq " TRIEQ_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 usage or parameter error, 2 failure while processing.\n"
      "Run 'trieq COMMAND --help' for a command's options.");

  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeProcessCommand());
  commands.push_back(MakeResponseCommand());
  commands.push_back(MakeDemoCommand());
  for (const auto& command : commands) command->Register(app);
  return RunCommands(app, commands, argc, argv);
}
