// Preloaded into trieq by the harness: SIGINT arrives the moment trieq has
// made a temporary file (".trieq-" beside an output), before trieq takes its
// next step, so the tests meet the earliest signal a run can get.
// No C library header here: on 32-bit builds with large files they rename
// mkstemp to mkstemp64, and both are defined below.
#include <dlfcn.h>
#include <signal.h>
#include <string.h>

namespace {

using MakeTemp = int (*)(char*);

int MakeThenInterrupt(MakeTemp real, char* pattern) {
  const int fd = real(pattern);
  if (fd >= 0 && strstr(pattern, "/.trieq-") != nullptr) raise(SIGINT);
  return fd;
}

}  // namespace

extern "C" int mkstemp(char* pattern) {
  static const MakeTemp real = reinterpret_cast<MakeTemp>(dlsym(RTLD_NEXT, "mkstemp"));
  return MakeThenInterrupt(real, pattern);
}

extern "C" int mkstemp64(char* pattern) {
  static const MakeTemp real = reinterpret_cast<MakeTemp>(dlsym(RTLD_NEXT, "mkstemp64"));
  return MakeThenInterrupt(real, pattern);
}
