#include "files/publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/paths.h"

namespace trieq_cli {

void SyncFolder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

int SyncAndClose(int fd) {
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

Publish PlaceTemp(const std::string& tempPath, const std::string& path, bool replace) {
  Publish result;
  if (replace) {
    if (rename(tempPath.c_str(), path.c_str()) != 0) return {Published::kFailed, errno};
  } else if (link(tempPath.c_str(), path.c_str()) == 0) {
    unlink(tempPath.c_str());
  } else {
    const int linkError = errno;
    if (linkError == EEXIST) return {Published::kAppeared, linkError};
    if (PathExists(path)) return {Published::kFailed, linkError};
    if (rename(tempPath.c_str(), path.c_str()) != 0) return {Published::kFailed, errno};
  }
  return result;
}

Publish PublishTemp(const std::string& tempPath, const std::string& path, bool replace) {
  const Publish result = PlaceTemp(tempPath, path, replace);
  if (result.outcome == Published::kDone) SyncFolder(DirectoryOf(path));
  return result;
}

}  // namespace trieq_cli
