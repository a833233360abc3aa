// The two kinds of failure the program reports, and its exit statuses.
#ifndef TRIEQ_CLI_ERRORS_H
#define TRIEQ_CLI_ERRORS_H

#include <stdexcept>

namespace trieq_cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

// A mistake in what the user asked for: exit status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something that went wrong while doing what was asked: exit status 2.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The end of a command that has said all there is to say (each of many
// files reported its own failure): exit with `status`, printing nothing.
class ExitStatus : public std::exception {
 public:
  explicit ExitStatus(int status) : status_(status) {}
  int Status() const { return status_; }
  const char* what() const noexcept override { return "exit status"; }

 private:
  int status_;
};

}  // namespace trieq_cli

#endif
