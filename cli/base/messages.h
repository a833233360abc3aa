// The program's refusals of a command line, in its own words: every message
// starts "trieq: ", says what was wrong, and what is accepted or where to
// look. CLI11's own messages are translated here, so that they read like the
// rest.
#ifndef TRIEQ_CLI_MESSAGES_H
#define TRIEQ_CLI_MESSAGES_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace trieq_cli {

// What a message may name: the command the line chose ("" for none), the
// options it takes ("--low-shelf", "-f", ...) and every command.
struct CommandWords {
  std::string command;
  std::vector<std::string> options;
  std::vector<std::string> commands;
};

// The options and commands of `app` for the command named `command` ("" for
// the program's own options).
CommandWords WordsOf(CLI::App& app, const std::string& command);

// The message for a command line CLI11 refused, one line, no newline.
std::string ExplainParseError(const CLI::ParseError& error, const CommandWords& words);

// `text` with every control character written as an escape (\n, \r, \t,
// else \xHH), so that a name holding one keeps its message on one line;
// nothing else changes. Applied to each line as it is printed.
std::string OneLine(const std::string& text);

// "-x" and "--name", but not a negative number ("-6").
bool LooksLikeOption(const std::string& arg);

// For an option that `words` does not hold ("--lowshelf=3" names --lowshelf).
std::string UnknownOption(const std::string& arg, const CommandWords& words);

// For a first word that names no command.
std::string UnknownCommand(const std::string& word, const CommandWords& words);

// The candidate closest to `word` when it is close enough to be a slip
// (a letter or two wrong, missing, extra or swapped; case ignored); "" when none is.
std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates);

// Letters inserted, deleted, replaced or swapped with their neighbour that
// turn a into b (the optimal string alignment distance).
int EditDistance(const std::string& a, const std::string& b);

}  // namespace trieq_cli

#endif
