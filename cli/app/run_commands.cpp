#include "app/run_commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "base/errors.h"
#include "base/messages.h"

namespace trieq_cli {

namespace {

// The command `first` names, for the messages; "" when it names none.
std::string ChosenName(const std::vector<std::unique_ptr<Command>>& commands,
                       const std::string& first) {
  std::string chosen;
  for (const auto& command : commands) {
    if (first == command->Name()) chosen = first;
  }
  return chosen;
}

// A first word that is neither a command nor one of the program's own
// options, refused before CLI11, which would only say that a command is
// required. Returns whether it was refused.
bool RefuseFirstWord(CLI::App& app, const std::string& first, const std::string& chosen) {
  if (chosen.empty() && !first.empty() && first[0] != '-') {
    std::fprintf(stderr, "%s\n", OneLine(UnknownCommand(first, WordsOf(app, ""))).c_str());
    return true;
  }
  if (chosen.empty() && LooksLikeOption(first)) {
    const CommandWords words = WordsOf(app, "");
    const std::string name = first.substr(0, first.find('='));
    if (std::find(words.options.begin(), words.options.end(), name) == words.options.end()) {
      std::fprintf(stderr, "%s\n", OneLine(UnknownOption(first, words)).c_str());
      return true;
    }
  }
  return false;
}

// Parses the line; returns -1 when the commands are to run, else the exit
// status (help and the version are printed here).
int Parse(CLI::App& app, const std::string& chosen, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s\n", OneLine(ExplainParseError(e, WordsOf(app, chosen))).c_str());
    return kExitUsage;
  }
  return -1;
}

// Runs the chosen command; its failure as a message and an exit status.
int RunChosen(const std::vector<std::unique_ptr<Command>>& commands) {
  try {
    for (const auto& command : commands) {
      if (command->Chosen()) command->Run();
    }
  } catch (const ExitStatus& e) {
    return e.Status();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trieq: %s\n", OneLine(e.what()).c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trieq: %s\n", OneLine(e.what()).c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunCommands(CLI::App& app, const std::vector<std::unique_ptr<Command>>& commands, int argc,
                char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  const std::string chosen = ChosenName(commands, first);
  if (RefuseFirstWord(app, first, chosen)) return kExitUsage;
  const int parsed = Parse(app, chosen, argc, argv);
  if (parsed >= 0) return parsed;
  return RunChosen(commands);
}

}  // namespace trieq_cli
