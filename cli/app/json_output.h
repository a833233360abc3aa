// Where --json sends its lines: standard output, each as it comes, or a file
// written whole at the end, in the order of the inputs.
#ifndef TRIEQ_CLI_JSON_OUTPUT_H
#define TRIEQ_CLI_JSON_OUTPUT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace trieq_cli {

class JsonOutput {
 public:
  // `path`: "" for none, "-" for standard output, else a file, replaced only
  // with `force`.
  JsonOutput(std::string path, bool force) : path_(std::move(path)), force_(force) {}

  bool Enabled() const { return !path_.empty(); }
  bool ToStandardOutput() const { return path_ == "-"; }
  const std::string& Path() const { return path_; }

  // The checks made before any work: a file by the rule every output has
  // (files/output_checks.h), and never one of `inputs`. Throws UsageError.
  void Check(const std::vector<std::string>& inputs) const;

  // The line of the input at `index` (newline included). On standard output
  // it is written and flushed at once; for a file it is kept. Callers
  // serialise their calls.
  void Add(size_t index, std::string line);

  // Writes the file, its lines in the order of their indexes; nothing for
  // standard output. Throws RunError.
  void Finish();

 private:
  std::string path_;
  bool force_ = false;
  std::vector<std::pair<size_t, std::string>> kept_;
};

}  // namespace trieq_cli

#endif
