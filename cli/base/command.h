// A command of the program ("process", "response", "demo"): its options on
// the command line and what it does with them.
#ifndef TRIEQ_CLI_COMMAND_H
#define TRIEQ_CLI_COMMAND_H

#include <CLI/CLI.hpp>

#include <memory>

namespace trieq_cli {

class Command {
 public:
  virtual ~Command() = default;

  // The name the user types, the one place it is written.
  virtual const char* Name() const = 0;
  virtual const char* Description() const = 0;

  // Adds the command and its options to `app`.
  void Register(CLI::App& app) {
    app_ = app.add_subcommand(Name(), Description());
    AddOptions(*app_);
  }
  // Whether the parsed command line named this command.
  bool Chosen() const { return app_ != nullptr && app_->parsed(); }
  // Does what the parsed options ask. Throws UsageError or RunError.
  virtual void Run() = 0;

 protected:
  virtual void AddOptions(CLI::App& command) = 0;

 private:
  CLI::App* app_ = nullptr;  // owned by the App given to Register
};

std::unique_ptr<Command> MakeProcessCommand();
std::unique_ptr<Command> MakeResponseCommand();
std::unique_ptr<Command> MakeDemoCommand();

}  // namespace trieq_cli

#endif
