#include "safe_output.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors.h"
#include "paths.h"

namespace trieq_cli {

namespace {

// The temporary files in progress, for the signal handler; a slot whose first
// byte is 0 is free. A slot is claimed by its `taken` flag, then filled.
struct TempSlot {
  std::atomic<bool> taken{false};
  char path[4096] = {0};
};
TempSlot gTemps[kMaxTemps];
volatile sig_atomic_t gSignals = 0;

bool AnyTempRegistered() {
  for (const TempSlot& slot : gTemps) {
    if (slot.path[0] != '\0') return true;
  }
  return false;
}

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it
// lives; one that came in the meantime is taken when it ends. With several
// files at once the other threads may still take a signal in that moment.
class SignalsHeldBack {
 public:
  SignalsHeldBack() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, &previous_);
  }
  ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t previous_;
};

void OnSignal(int) {
  gSignals = gSignals + 1;
  if (gSignals == 1 && AnyTempRegistered()) return;  // the runs stop after their block
  for (const TempSlot& slot : gTemps) {
    if (slot.path[0] != '\0') unlink(slot.path);
  }
  const char message[] = "trieq: interrupted\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(2);
}

}  // namespace

int RegisterTemp(const std::string& path) {
  if (path.empty() || path.size() + 1 > sizeof gTemps[0].path) return -1;
  for (int i = 0; i < kMaxTemps; ++i) {
    TempSlot& slot = gTemps[i];
    if (slot.taken.exchange(true)) continue;
    // The first byte goes in last, so the handler never sees half a path.
    std::memcpy(slot.path + 1, path.c_str() + 1, path.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.path[0] = path[0];
    return i;
  }
  return -1;
}

void UnregisterTemp(int slot) {
  if (slot < 0 || slot >= kMaxTemps) return;
  gTemps[slot].path[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTemps[slot].taken.store(false);
}

int CreateAnonymousTemp(const std::string& what) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  const std::string pattern = dir + "/.trieq-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw RunError(what + ": cannot create a temporary file in " + dir + ": " +
                   std::strerror(errno));
  }
  unlink(name.data());
  return fd;
}

int CreateTempBeside(const std::string& path, std::string* tempPath) {
  const std::string dir = DirectoryOf(path);
  // Short, so that any name the folder takes for `path` leaves room for it.
  const std::string pattern = dir + "/.trieq-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw RunError(path + ": cannot create a file in " + dir + ": " + std::strerror(errno));
  }
  *tempPath = name.data();
  // The mask is read once: reading it means setting it, which threads that
  // make files at the same time must not see.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  fchmod(fd, 0666 & ~mask);
  return fd;
}

int CreateRegisteredTempBeside(const std::string& path, std::string* tempPath, int* slot) {
  // A signal between the two would find the file made but not registered,
  // and leave it behind.
  const SignalsHeldBack held;
  const int fd = CreateTempBeside(path, tempPath);
  *slot = RegisterTemp(*tempPath);
  return fd;
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read blocked on a pipe or slow device returns at once.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A reader of a pipe that goes away makes the write fail with EPIPE, which
  // is reported like any other failed write, instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return gSignals != 0; }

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
  const int fd = CreateTempBeside(path, &tempPath);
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
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tempPath.c_str());
    throw RunError(path + ": writing failed" + (error.empty() ? "" : ": " + error));
  }
  if (replace) {
    if (rename(tempPath.c_str(), path.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      unlink(tempPath.c_str());
      throw RunError(path + ": cannot put the file in place: " + why);
    }
    return;
  }
  // link() refuses to replace what exists, at the moment it acts.
  if (link(tempPath.c_str(), path.c_str()) == 0) {
    unlink(tempPath.c_str());
    return;
  }
  const int linkError = errno;
  if (linkError != EEXIST && !PathExists(path) && rename(tempPath.c_str(), path.c_str()) == 0) {
    return;  // a file system without hard links
  }
  unlink(tempPath.c_str());
  if (linkError == EEXIST) {
    throw RunError(path + ": appeared while trieq ran; left alone (use -f to replace)");
  }
  throw RunError(path + ": cannot put the file in place: " + std::strerror(linkError));
}

}  // namespace trieq_cli
