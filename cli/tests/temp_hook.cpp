// Preloaded into trieq by the harness, to act the moment trieq has made a
// temporary file (".trieq-" in its name), before the call returns. What it
// does is TRIEQ_TEMP_HOOK's word:
//   interrupt  SIGINT arrives before trieq takes its next step, the earliest
//              signal a run can get;
//   slow       the call takes 20 ms more, the file already there, as making
//              a file can on a network file system.
// No C library header that declares mkstemp here: on 32-bit builds with large
// files they rename it to mkstemp64, and both are defined below.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

using MakeTemp = int (*)(char*);

int MakeThenHook(MakeTemp real, char* pattern) {
  const int fd = real(pattern);
  if (fd < 0 || strstr(pattern, "/.trieq-") == nullptr) return fd;
  const char* hook = getenv("TRIEQ_TEMP_HOOK");
  if (hook != nullptr && strcmp(hook, "interrupt") == 0) raise(SIGINT);
  if (hook != nullptr && strcmp(hook, "slow") == 0) {
    timespec delay{0, 20 * 1000 * 1000};
    while (nanosleep(&delay, &delay) != 0) {
    }
  }
  return fd;
}

}  // namespace

extern "C" int mkstemp(char* pattern) {
  static const MakeTemp real = reinterpret_cast<MakeTemp>(dlsym(RTLD_NEXT, "mkstemp"));
  return MakeThenHook(real, pattern);
}

extern "C" int mkstemp64(char* pattern) {
  static const MakeTemp real = reinterpret_cast<MakeTemp>(dlsym(RTLD_NEXT, "mkstemp64"));
  return MakeThenHook(real, pattern);
}
