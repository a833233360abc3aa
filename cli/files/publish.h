// The one way every output is put in place: its whole content is written to
// a temporary file beside it (files/temp_files.h), put on the disk, and then
// renamed onto it or linked to its name, so that the name holds the old file
// or the new one whole, never a part; then the folder is put on the disk, so
// that the name survives a crash too.
#ifndef TRIEQ_CLI_PUBLISH_H
#define TRIEQ_CLI_PUBLISH_H

#include <string>

namespace trieq_cli {

// Has the system put what was written to `fd` on the disk and closes it;
// returns the first failure's errno, 0 when none. A descriptor that takes no
// fsync (EINVAL: a pipe) and an interrupted close count as none.
int SyncAndClose(int fd);

enum class Published {
  kDone,      // `path` names the new file; the temporary's name is gone
  kAppeared,  // without `replace`: `path` exists by now, and is left alone
  kFailed,    // Publish::error says why
};

struct Publish {
  Published outcome = Published::kDone;
  int error = 0;  // errno of the step that failed
};

// Puts the finished temporary `tempPath` (beside `path`) in place of `path`:
// with `replace` by rename, which replaces what is there; without it by
// link, which refuses, at the moment it acts, a `path` that exists (a file
// system without hard links gets a rename onto a `path` still missing).
// Unless kDone the temporary is left for the caller to remove.
Publish PublishTemp(const std::string& tempPath, const std::string& path, bool replace);

// PublishTemp without the folder's flush, for a caller that puts several
// files in place and then flushes each of their folders once.
Publish PlaceTemp(const std::string& tempPath, const std::string& path, bool replace);

// Has the system put folder `dir`'s entries on the disk. A folder that takes
// no fsync (some file systems refuse it) leaves the files in place all the
// same, so nothing here fails.
void SyncFolder(const std::string& dir);

}  // namespace trieq_cli

#endif
