// Preloaded into trieq by the harness and the benchmarks, to act on the calls
// that make, flush and put in place its temporary files (".trieq-" in their
// names). What it does is TRIEQ_TEMP_HOOK's word:
//   interrupt  SIGINT arrives the moment a temporary is made, before trieq
//              takes its next step, the earliest signal a run can get;
//   slow       making a temporary takes 20 ms more, the file already there,
//              as it can on a network file system;
//   nosync     fsync, fdatasync, syncfs and sync_file_range do nothing: the
//              same run without the flushes, to compare against;
//   kill:CALL:N  the program is killed (SIGKILL, as a crash would end it)
//              just before its Nth call of CALL (fdatasync, fsync, rename or
//              link; mkstemp: just after the Nth temporary is made), where
//              the descriptor flushed is an open one;
//   any other word: nothing but the log below.
// With TRIEQ_HOOK_LOG set, each of these calls is also appended to that
// file as one line, "CALL PATH" or "CALL FROM TO", in the order made (a
// descriptor is named by the path it was opened as).
// No C library header that declares mkstemp here: on 32-bit builds with large
// files they rename it to mkstemp64, and both are defined below.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

using MakeTemp = int (*)(char*);
using OnFd = int (*)(int);
using OnTwoPaths = int (*)(const char*, const char*);

bool HookIs(const char* word) {
  const char* hook = getenv("TRIEQ_TEMP_HOOK");
  return hook != nullptr && strcmp(hook, word) == 0;
}

// The calls of `call` so far, and whether this one is the one to die at.
std::atomic<int> gCalls[5];
int CallIndex(const char* call) {
  const char* names[] = {"mkstemp", "fdatasync", "fsync", "rename", "link"};
  for (int i = 0; i < 5; ++i) {
    if (strcmp(names[i], call) == 0) return i;
  }
  return -1;
}

void KillAtCall(const char* call) {
  const char* hook = getenv("TRIEQ_TEMP_HOOK");
  if (hook == nullptr || strncmp(hook, "kill:", 5) != 0) return;
  const char* name = hook + 5;
  const char* colon = strchr(name, ':');
  if (colon == nullptr || strncmp(name, call, static_cast<size_t>(colon - name)) != 0 ||
      call[colon - name] != '\0') {
    return;
  }
  const int index = CallIndex(call);
  if (index >= 0 && gCalls[index].fetch_add(1) + 1 == atoi(colon + 1)) kill(getpid(), SIGKILL);
}

void Log(const char* call, const char* a, const char* b) {
  const char* path = getenv("TRIEQ_HOOK_LOG");
  if (path == nullptr) return;
  char line[8300];
  const int n = snprintf(line, sizeof line, "%s %s%s%s\n", call, a, b ? " " : "", b ? b : "");
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, static_cast<size_t>(n));
  (void)ignored;
  close(fd);
}

// The path `fd` was opened as; false for a descriptor that names nothing
// (libsndfile asks for a flush of the -1 of a stream of our own calls).
bool PathOf(int fd, char (&target)[4096]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return true;
}

int MakeThenHook(MakeTemp real, char* pattern) {
  const int fd = real(pattern);
  if (fd < 0 || strstr(pattern, "/.trieq-") == nullptr) return fd;
  Log("mkstemp", pattern, nullptr);
  KillAtCall("mkstemp");
  if (HookIs("interrupt")) raise(SIGINT);
  if (HookIs("slow")) {
    timespec delay{0, 20 * 1000 * 1000};
    while (nanosleep(&delay, &delay) != 0) {
    }
  }
  return fd;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int FlushThenHook(const char* call, OnFd real, int fd) {
  char target[4096];
  if (!PathOf(fd, target)) return real(fd);
  KillAtCall(call);
  if (HookIs("nosync")) return 0;
  const int result = real(fd);
  Log(call, target, nullptr);
  return result;
}

int TwoPathsThenHook(const char* call, OnTwoPaths real, const char* from, const char* to) {
  KillAtCall(call);
  const int result = real(from, to);
  if (result == 0) Log(call, from, to);
  return result;
}

}  // namespace

extern "C" int mkstemp(char* pattern) {
  static const MakeTemp real = Real<MakeTemp>("mkstemp");
  return MakeThenHook(real, pattern);
}

extern "C" int mkstemp64(char* pattern) {
  static const MakeTemp real = Real<MakeTemp>("mkstemp64");
  return MakeThenHook(real, pattern);
}

extern "C" int fsync(int fd) {
  static const OnFd real = Real<OnFd>("fsync");
  return FlushThenHook("fsync", real, fd);
}

extern "C" int fdatasync(int fd) {
  static const OnFd real = Real<OnFd>("fdatasync");
  return FlushThenHook("fdatasync", real, fd);
}

extern "C" int syncfs(int fd) {
  static const OnFd real = Real<OnFd>("syncfs");
  return HookIs("nosync") ? 0 : real(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  using SyncRange = int (*)(int, off64_t, off64_t, unsigned int);
  static const SyncRange real = Real<SyncRange>("sync_file_range");
  return HookIs("nosync") ? 0 : real(fd, offset, count, flags);
}

extern "C" int rename(const char* from, const char* to) {
  static const OnTwoPaths real = Real<OnTwoPaths>("rename");
  return TwoPathsThenHook("rename", real, from, to);
}

extern "C" int link(const char* from, const char* to) {
  static const OnTwoPaths real = Real<OnTwoPaths>("link");
  return TwoPathsThenHook("link", real, from, to);
}
