#include "files/temp_files.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"

namespace trieq_cli {

namespace {

// The temporary files in progress, for the signal handler. A slot is claimed
// (kFree -> kMaking) before its file is made, and the file is made with its
// name in the slot: a signal meanwhile waits for the making to end, so every
// file that exists is one the handler knows of.
enum SlotState : int { kFree, kMaking, kMade };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[4096] = {0};  // read by the handler only in state kMade
};
TempSlot gTemps[kMaxTemps];
// Set by the first signal: no file is made from then on.
std::atomic<bool> gStopping{false};
std::atomic<bool> gHandling{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler uses these atomics");

// "trieq: interrupted (SIGINT); no file in progress was written", built
// without the allocating calls a handler may not make.
void WriteInterrupted(int signo) {
  const char* name = signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "SIGHUP";
  char line[96] = "trieq: interrupted (";
  size_t n = std::strlen(line);
  for (const char* p = name; *p != '\0'; ++p) line[n++] = *p;
  for (const char* p = "); no file in progress was written\n"; *p != '\0'; ++p) line[n++] = *p;
  ssize_t ignored = write(STDERR_FILENO, line, n);
  (void)ignored;
}

// Everything here is async-signal-safe: atomics that take no lock, unlink,
// nanosleep, write and _exit. A thread making a
// file holds the signals back, so the handler never waits for its own thread.
void OnSignal(int signo) {
  if (gHandling.exchange(true)) {
    // Another thread is already at it, and ends the program.
    for (;;) pause();
  }
  // Ordered before the loads below (both sequentially consistent): a thread
  // that claims a slot either sees gStopping and makes nothing, or its slot is
  // seen here as kMaking and waited for.
  gStopping.store(true);
  for (TempSlot& slot : gTemps) {
    int state = slot.state.load();
    while (state == kMaking) {
      timespec step{0, 1000 * 1000};
      nanosleep(&step, nullptr);
      state = slot.state.load();
    }
    if (state == kMade) unlink(slot.path);
  }
  WriteInterrupted(signo);
  // The documented status of a run that did not finish.
  _exit(kExitFailure);
}

// Claims a free slot for a file about to be made; -1 when the program is
// stopping (nothing is to be made) or every slot is taken.
int ClaimSlot() {
  for (int i = 0; i < kMaxTemps; ++i) {
    int expected = kFree;
    if (!gTemps[i].state.compare_exchange_strong(expected, kMaking)) continue;
    if (gStopping.load()) {
      gTemps[i].state.store(kFree);
      return -1;
    }
    return i;
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0 && slot < kMaxTemps) gTemps[slot].state.store(kFree);
}

// mkstemp on `pattern` ("DIR/.trieq-XXXXXX") with the file registered from
// before it exists: the name is made inside the slot. The caller holds the
// signals back. Returns the descriptor, or -1 with errno set.
int MakeRegistered(const std::string& pattern, std::string* made, int* slotOut) {
  if (pattern.size() + 1 > sizeof gTemps[0].path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int slot = ClaimSlot();
  if (slot < 0) {
    errno = gStopping.load() ? EINTR : EMFILE;
    return -1;
  }
  char* name = gTemps[slot].path;
  std::memcpy(name, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(name);
  if (fd < 0) {
    const int error = errno;
    ReleaseSlot(slot);
    errno = error;
    return -1;
  }
  *made = name;
  gTemps[slot].state.store(kMade);
  *slotOut = slot;
  return fd;
}

// "DIR/.trieq-XXXXXX": short, so that any name the folder takes for an
// output leaves room for it.
std::string TempPattern(const std::string& dir) { return dir + "/.trieq-XXXXXX"; }

}  // namespace

SignalsHeldBack::SignalsHeldBack() {
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopping, &previous_);
}

SignalsHeldBack::~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void UnregisterTemp(int slot) { ReleaseSlot(slot); }

int CreateAnonymousTemp(const std::string& what) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  // Registered while it has a name, so that a signal never leaves it behind.
  const SignalsHeldBack held;
  std::string name;
  int slot = -1;
  const int fd = MakeRegistered(TempPattern(dir), &name, &slot);
  if (fd < 0) {
    throw RunError(what + ": cannot create a temporary file in " + dir + ": " +
                   std::strerror(errno));
  }
  unlink(name.c_str());
  UnregisterTemp(slot);
  return fd;
}

int CreateRegisteredTempBeside(const std::string& path, std::string* tempPath, int* slot) {
  const std::string dir = DirectoryOf(path);
  const SignalsHeldBack held;
  const int fd = MakeRegistered(TempPattern(dir), tempPath, slot);
  if (fd < 0) {
    throw RunError(path + ": cannot create a file in " + dir + ": " + std::strerror(errno));
  }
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

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  // One handler at a time in each thread: a second signal waits for the first.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A reader of a pipe that goes away makes the write fail with EPIPE, which
  // is reported like any other failed write, instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace trieq_cli
