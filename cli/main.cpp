// trieq: the command-line host of the trieq equaliser library. This file only
// wires the commands to the command line and their failures to exit statuses.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "errors.h"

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
  const std::string first = argc > 1 ? argv[1] : "";
  bool known = first.empty() || first[0] == '-';
  std::string names;
  for (const auto& command : commands) {
    command->Register(app);
    names += (names.empty() ? "" : ", ") + std::string(command->Name());
    known = known || first == command->Name();
  }
  if (!known) {
    std::fprintf(stderr,
                 "trieq: unknown command '%s'; accepted: %s\n"
                 "Run with --help for more information.\n",
                 argv[1], names.c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  try {
    for (const auto& command : commands) {
      if (command->Chosen()) command->Run();
    }
  } catch (const ExitStatus& e) {
    return e.Status();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trieq: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trieq: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}
