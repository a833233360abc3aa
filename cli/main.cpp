// trieq: the command-line host of the trieq equaliser library. This file only
// wires the commands to the command line and their failures to exit statuses.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "errors.h"
#include "messages.h"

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
  // The command the line names, for the messages; "" when it names none.
  const std::string first = argc > 1 ? argv[1] : "";
  std::string chosen;
  for (const auto& command : commands) {
    if (first == command->Name()) chosen = first;
  }
  if (chosen.empty() && !first.empty() && first[0] != '-') {
    std::fprintf(stderr, "%s\n", UnknownCommand(first, WordsOf(app, "")).c_str());
    return kExitUsage;
  }
  if (chosen.empty() && LooksLikeOption(first)) {
    // CLI11 would only say that a command is required.
    const CommandWords words = WordsOf(app, "");
    const std::string name = first.substr(0, first.find('='));
    if (std::find(words.options.begin(), words.options.end(), name) == words.options.end()) {
      std::fprintf(stderr, "%s\n", UnknownOption(first, words).c_str());
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s\n", ExplainParseError(e, WordsOf(app, chosen)).c_str());
    return kExitUsage;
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
