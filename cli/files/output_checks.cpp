#include "files/output_checks.h"

#include "base/errors.h"
#include "base/paths.h"

namespace trieq_cli {

void CheckOutputPath(const std::string& path, const std::string& what, bool force) {
  if (IsDirectory(path)) throw UsageError(path + ": " + what + " is a directory");
  if (IsSpecialFile(path)) {
    // A device or a pipe would be replaced by the new file, not written.
    throw UsageError(path + ": " + what + " is not a regular file; trieq puts a new file in "
                     "its place, so give the name of a file");
  }
  if (PathExists(path) && !force) {
    throw UsageError(path + ": exists; use -f/--force to replace it");
  }
  const std::string dir = DirectoryOf(path);
  if (!IsDirectory(dir)) throw UsageError(path + ": no directory " + dir);
  const long maxName = MaxNameLength(dir);
  if (static_cast<long>(BaseName(path).size()) > maxName) {
    throw UsageError(path + ": the name is " + std::to_string(BaseName(path).size()) +
                     " bytes long; accepted: at most " + std::to_string(maxName) + " in " + dir);
  }
}

}  // namespace trieq_cli
