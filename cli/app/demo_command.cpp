// `trieq demo [DIR]`.
#include <string>

#include "app/demo.h"
#include "base/command.h"
#include "files/temp_files.h"

namespace trieq_cli {

namespace {

class DemoCommand : public Command {
 public:
  const char* Name() const override { return "demo"; }
  const char* Description() const override {
    return "Equalise a synthetic stereo signal with a default setting and show what changed";
  }

  void Run() override {
    InstallSignalHandlers();
    RunDemo(dir_, force_);
  }

 protected:
  void AddOptions(CLI::App& command) override {
    command.add_option("DIR", dir_, "Where the demo's files go (made when missing)")
        ->capture_default_str();
    command.add_flag("-f,--force", force_, "Replace the demo's files from an earlier run");
  }

 private:
  std::string dir_ = "trieq-demo";
  bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }

}  // namespace trieq_cli
