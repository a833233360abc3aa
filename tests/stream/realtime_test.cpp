// process and the set_* calls on the audio thread: no allocation (counted by
// an allocator interposed on the C run-time's) and no system call (a child
// process runs the loop under a seccomp filter that kills it on any system
// call but exit_group). Both checks are shown to fire on a call that does
// allocate or enter the system.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <vector>

#include "trieq/trieq_eq.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' run-time has it; GCC installs no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

std::atomic<long> allocations{0};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; its hooks see every allocation.
namespace {
void OnAlloc(const volatile void*, size_t) { ++allocations; }
void OnFree(const volatile void*) {}
const int kHooked = __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree);
}  // namespace
#else
// Every allocation of the process, operator new's included, reaches these.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n) {
  ++allocations;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  ++allocations;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  ++allocations;
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  ++allocations;
  return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
  ++allocations;
  return __libc_memalign(a, n);
}
int posix_memalign(void** p, size_t a, size_t n) {
  ++allocations;
  *p = __libc_memalign(a, n);
  return *p == nullptr ? 12 : 0;
}
}
#endif

namespace {

// A host's audio loop: settings changed as a sweep and a user change them,
// buffers of changing length, channel counts that take every path.
struct Session {
  trieq_eq* eq[3] = {};
  std::vector<float> buffer;
  Session() : buffer(64 * 1100) {
    const int channels[3] = {1, 2, 7};
    for (int i = 0; i < 3; ++i) eq[i] = trieq_eq_create(48000, channels[i]);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  }
  ~Session() {
    for (trieq_eq* e : eq) trieq_eq_destroy(e);
  }
  void Loop(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (trieq_eq* e : eq) {
        trieq_eq_set_low_shelf(e, 80.0 + r, (r % 7) - 3.5);
        trieq_eq_set_high_shelf(e, 9000.0 - 10 * r, r % 2 ? 6.0 : 0.0);
        trieq_eq_set_peak(e, 500.0 + 37 * r, 12.0, 1.0 + r % 17);
        trieq_eq_set_peak(e, 0.0, 12.0, 2.0);  // refused
        trieq_eq_process(e, buffer.data(), static_cast<size_t>(1 + (r * 131) % 1024));
        trieq_eq_response_db(e, 1000.0);
        if (r % 10 == 9) trieq_eq_reset(e);
      }
    }
  }
};

TEST(StreamRealTime, ProcessAndSetAllocateNothing) {
  Session session;
  session.Loop(2);  // anything made on first use (none expected) made now
  const long before = allocations.load();
  session.Loop(200);
  EXPECT_EQ(allocations.load() - before, 0);
  // The count sees allocations: create does allocate.
  const long atCreate = allocations.load();
  trieq_eq_destroy(trieq_eq_create(48000, 2));
  EXPECT_GT(allocations.load() - atCreate, 0);
}

// Runs `body` in a child under a filter that kills it on any system call but
// exit_group; true when the child reached its _exit(0).
bool RunsWithoutSystemCalls(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
#if defined(__x86_64__)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 1, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(2);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(3);
    body();
    syscall(__NR_exit_group, 0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StreamRealTime, ProcessAndSetMakeNoSystemCall) {
  Session session;
  session.Loop(2);
  EXPECT_TRUE(RunsWithoutSystemCalls([&session] { session.Loop(200); }));
  // The filter does stop a call that enters the system.
  EXPECT_FALSE(RunsWithoutSystemCalls([] { syscall(__NR_getpid); }));
  // A large allocation maps memory: the system.
  EXPECT_FALSE(RunsWithoutSystemCalls([] {
    void* volatile p = malloc(size_t{64} << 20);
    free(p);
  }));
}

}  // namespace
