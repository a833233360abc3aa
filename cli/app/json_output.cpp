#include "app/json_output.h"

#include <algorithm>
#include <cstdio>

#include "base/errors.h"
#include "base/paths.h"
#include "files/output_checks.h"
#include "files/text_file.h"

namespace trieq_cli {

void JsonOutput::Check(const std::vector<std::string>& inputs) const {
  if (!Enabled() || ToStandardOutput()) return;
  CheckOutputPath(path_, "--json", force_);
  const FileId json = IdOfPath(path_);
  for (const std::string& in : inputs) {
    if (in != "-" && json.Is(IdOfPath(in))) {
      throw UsageError("--json " + path_ + ": also an input; trieq never writes its input");
    }
  }
}

void JsonOutput::Add(size_t index, std::string line) {
  if (!Enabled()) return;
  if (ToStandardOutput()) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  kept_.emplace_back(index, std::move(line));
}

void JsonOutput::Finish() {
  if (!Enabled() || ToStandardOutput()) return;
  std::stable_sort(kept_.begin(), kept_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& line : kept_) text += line.second;
  WriteTextFile(path_, text, force_);
}

}  // namespace trieq_cli
