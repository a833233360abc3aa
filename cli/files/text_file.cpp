#include "files/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "files/publish.h"
#include "files/temp_files.h"

namespace trieq_cli {

void WriteTextFile(const std::string& path, const std::string& text, bool replace) {
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The text is short: a signal waits until its temporary file is gone, and
  // then stops the program, with the file whole or not written at all.
  const SignalsHeldBack held;
  std::string tempPath;
  int slot = -1;
  const int fd = CreateRegisteredTempBeside(path, &tempPath, &slot);
  // Whatever way this ends, the name is gone by then.
  struct Unregister {
    int slot;
    ~Unregister() { UnregisterTemp(slot); }
  } unregister{slot};
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const std::string error = ok ? "" : std::strerror(errno);
  if (ok) {
    ok = SyncAndClose(fd) == 0;
  } else {
    close(fd);
  }
  if (!ok) {
    unlink(tempPath.c_str());
    throw RunError(path + ": writing failed" + (error.empty() ? "" : ": " + error));
  }
  const Publish published = PublishTemp(tempPath, path, replace);
  if (published.outcome == Published::kDone) return;
  unlink(tempPath.c_str());
  if (published.outcome == Published::kAppeared) {
    throw RunError(path + ": appeared while trieq ran; left alone (use -f to replace)");
  }
  throw RunError(path + ": cannot put the file in place: " + std::strerror(published.error));
}

}  // namespace trieq_cli
