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

}  // namespace trieq_cli

#endif
