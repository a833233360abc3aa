#include "files/publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/paths.h"

namespace trieq_cli {

namespace {

// The folder's entry for the new name on the disk. A folder that takes no
// fsync (some file systems refuse it) leaves the file in place all the same,
// so nothing here fails the output.
void SyncFolderOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int SyncAndClose(int fd) {
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

Publish PublishTemp(const std::string& tempPath, const std::string& path, bool replace) {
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
  SyncFolderOf(path);
  return result;
}

}  // namespace trieq_cli
