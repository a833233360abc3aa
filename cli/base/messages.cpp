#include "base/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace trieq_cli {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> SplitSpaces(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// "(trieq process --help)" or "(trieq --help)".
std::string HelpHint(const CommandWords& words) {
  return "(trieq " + (words.command.empty() ? "" : words.command + " ") + "--help)";
}

std::string Prefix(const CommandWords& words) {
  return "trieq: " + (words.command.empty() ? "" : words.command + ": ");
}

std::string JoinCommands(const CommandWords& words) {
  std::string list;
  for (const std::string& c : words.commands) list += (list.empty() ? "" : ", ") + c;
  return list;
}

// "--svg: At Most 1 required but received 2" -> {"--svg", "At Most 1 ..."}
std::pair<std::string, std::string> SplitName(const std::string& message) {
  const size_t colon = message.find(": ");
  if (colon == std::string::npos) return {"", message};
  return {message.substr(0, colon), message.substr(colon + 2)};
}

}  // namespace

std::string OneLine(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      line += c;
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += "\\x";
      line += kHex[u >> 4];
      line += kHex[u & 0xF];
    }
  }
  return line;
}

// "-x" and "--name", but not a negative number.
bool LooksLikeOption(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  char* end = nullptr;
  std::strtod(arg.c_str(), &end);
  return *end != '\0';
}

int EditDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates) {
  // Dashes in front are not part of the slip ("-lowshelf", "--low_shelf").
  auto bare = [](const std::string& s) { return Lower(s.substr(std::min(s.find_first_not_of('-'), s.size()))); };
  const std::string w = bare(word);
  std::string best;
  int bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::string b = bare(c);
    if (b.size() < 2) continue;  // "-f": anything is a slip away from it
    const int d = EditDistance(w, b);
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // One slip in a short word, two in one of five letters or more.
  const int allowed = w.size() >= 5 ? 2 : 1;
  return !best.empty() && bestDistance <= allowed ? best : "";
}

CommandWords WordsOf(CLI::App& app, const std::string& command) {
  CommandWords words;
  words.command = command;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    words.commands.push_back(sub->get_name());
  }
  const CLI::App* chosen = &app;
  if (!command.empty()) {
    try {
      chosen = app.get_subcommand(command);
    } catch (const CLI::OptionNotFound&) {
      words.command.clear();
    }
  }
  for (const CLI::Option* option : chosen->get_options()) {
    for (const std::string& l : option->get_lnames()) words.options.push_back("--" + l);
    for (const std::string& s : option->get_snames()) words.options.push_back("-" + s);
  }
  return words;
}

std::string UnknownOption(const std::string& arg, const CommandWords& words) {
  const std::string name = arg.substr(0, arg.find('='));
  const std::string guess = ClosestWord(name, words.options);
  return Prefix(words) + "unknown option " + name +
         (guess.empty() ? " " + HelpHint(words) : "; did you mean " + guess + "?");
}

std::string UnknownCommand(const std::string& word, const CommandWords& words) {
  const std::string guess = ClosestWord(word, words.commands);
  return "trieq: unknown command '" + word + "'; accepted: " + JoinCommands(words) +
         (guess.empty() ? " (trieq --help)" : "; did you mean " + guess + "?");
}

std::string ExplainParseError(const CLI::ParseError& error, const CommandWords& words) {
  const std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // CLI11 lists them last first.
    std::vector<std::string> args = SplitSpaces(message.substr(message.find(": ") + 2));
    std::reverse(args.begin(), args.end());
    for (const std::string& arg : args) {
      if (LooksLikeOption(arg)) return UnknownOption(arg, words);
    }
    return Prefix(words) + "unexpected argument " + (args.empty() ? message : args.front()) +
           " " + HelpHint(words);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (StartsWith(message, "A subcommand is required") ||
        StartsWith(message, "Requires at least 1 subcommand")) {
      return "trieq: no command given; commands: " + JoinCommands(words) + " (trieq --help)";
    }
    const std::string suffix = " is required";
    if (message.size() > suffix.size() &&
        message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return Prefix(words) + message.substr(0, message.size() - suffix.size()) +
             " is required and missing " + HelpHint(words);
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const auto [name, rest] = SplitName(message);
    if (StartsWith(rest, "At Most ")) {
      const std::string received = rest.substr(rest.rfind(' ') + 1);
      return Prefix(words) + name + " was given " + received + " times; accepted: once";
    }
    if (rest.find(" required ") != std::string::npos && rest.find(" missing") != std::string::npos) {
      return Prefix(words) + name + " needs a value " + HelpHint(words);
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    const std::string lead = "Could not convert: ";
    if (StartsWith(message, lead)) {
      const std::string rest = message.substr(lead.size());
      const size_t eq = rest.find(" = ");
      if (eq != std::string::npos) {
        const std::string name = rest.substr(0, eq);
        return Prefix(words) + name + " " + rest.substr(eq + 3) + ": not accepted " +
               HelpHint(words);
      }
    }
    const auto [name, rest] = SplitName(message);
    if (rest.find("flag") != std::string::npos || rest.find("true/false") != std::string::npos) {
      return Prefix(words) + name + " takes no value";
    }
  }
  // Any other refusal: CLI11's words, in our form.
  std::string text = message;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Prefix(words) + text + " " + HelpHint(words);
}

}  // namespace trieq_cli
