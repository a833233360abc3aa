// How hosts call the entry on 32-bit x86: with the default (cdecl)
// convention, the caller removing the argument; with a stack aligned to only
// 4 bytes, as older Windows compilers leave it; and, on Windows, through the
// address GetProcAddress gives for the exported name.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "hostkit/job.h"
#include "trieq/filter_job.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(__i386__)
#error "these tests are for 32-bit x86 builds"
#endif

namespace trieq_test {
namespace {

using EntryFn = void(TRIEQ_CALL*)(const FilterJob*);

// Calls entry(job) with esp at the call instruction equal to a multiple of
// 16 minus `misalign` (0, 4, 8 or 12; 0 is what the System V i386 ABI asks
// for, the others a stack aligned to only 4 or 8 bytes). Returns how far esp
// moved across the call: 0 when the callee left the argument for the caller
// to remove, as cdecl has it.
int32_t CallWithStack(EntryFn entry, const FilterJob* job, uint32_t misalign) {
  // Fixed registers, all of them ones the callee may clobber anyway; esi and
  // edi (callee-saved) keep the caller's esp and esp at the call.
  uint32_t value = misalign;
  const FilterJob* argument = job;
  EntryFn target = entry;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%eax, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %%ecx\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%%edx\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%edi, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "+a"(value), "+c"(argument), "+d"(target)
      :
      : "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7");
  return static_cast<int32_t>(value);
}

// Where the host's callbacks find the stack. On Linux, code assumes esp is
// a multiple of 16 at every call; the entry must realign for the host's
// callbacks to get that again. (Windows code assumes only 4 bytes.)
extern "C" uint32_t EntryEsp() __asm__("trieq_test_entry_esp");
__asm__(
    ".text\n"
    "trieq_test_entry_esp:\n\t"
    "movl %esp, %eax\n\t"
    "ret\n");

std::vector<uint32_t> gCallbackMisalign;

struct Probe {
  static void TRIEQ_CALL Progress(void*, float) {
    // esp before the call to EntryEsp, as this function's own code keeps it.
    gCallbackMisalign.push_back((EntryEsp() + 4u) & 15u);
  }
};

std::vector<float> StereoNoise(int frames) {
  Lcg lcg{12345};
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (float& v : x) v = lcg.Noise(1);
  return x;
}

// The library's output for the stereo noise with every band on, the entry
// reached through `call`.
std::vector<float> EveryBandOutput(StartFilterCaller call = CallDirectly) {
  return LibraryOutput(StereoNoise(3 * 4096 + 77), 2, 44100, EveryBand(), nullptr, call);
}

struct Recorded {
  std::vector<float> output;
  int32_t moved = 0;
};

EntryFn gEntry = nullptr;
uint32_t gMisalign = 0;
int32_t gMoved = 0;
void CallThroughThunk(const FilterJob* job) { gMoved = CallWithStack(gEntry, job, gMisalign); }

Recorded RunWith(EntryFn entry, uint32_t misalign) {
  gEntry = entry;
  gMisalign = misalign;
  gMoved = 12345;
  Recorded r;
  r.output = EveryBandOutput(&CallThroughThunk);
  r.moved = gMoved;
  return r;
}

TEST(EntryCall, MisalignedStackGivesTheAlignedCallsOutput) {
  const std::vector<float> direct = EveryBandOutput();
  ASSERT_EQ(direct.size(), 2u * (3 * 4096 + 77));

  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(testing::Message() << "esp = 16k - " << misalign << " at the call");
    const Recorded r = RunWith(&_StartFilter, misalign);
    EXPECT_EQ(r.moved, 0) << "esp moved across the call: not cdecl";
    EXPECT_EQ(DifferingSamples(r.output, direct), 0u);
  }
}

#if !defined(_WIN32)
TEST(EntryCall, CallbacksGetAnAlignedStackFromAMisalignedCaller) {
  struct Host {
    static int32_t TRIEQ_CALL Read(void*, float* b, int32_t n) {
      std::memset(b, 0, sizeof(float) * static_cast<size_t>(n));
      return n;
    }
    static int32_t TRIEQ_CALL Write(void*, float*, int32_t n) { return n; }
  };
  trieq_hostkit::Bands bands;
  bands.peak = {1000.0f, 3, 2};
  trieq_hostkit::Callbacks callbacks;
  callbacks.progress = &Probe::Progress;
  callbacks.read = &Host::Read;
  callbacks.write = &Host::Write;
  const FilterJob job = trieq_hostkit::MakeJob(bands, 48000, 1, 2 * 4096, callbacks);
  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    gCallbackMisalign.clear();
    EXPECT_EQ(CallWithStack(&_StartFilter, &job, misalign), 0);
    EXPECT_EQ(gCallbackMisalign, (std::vector<uint32_t>{0u, 0u})) << "caller misaligned by "
                                                                 << misalign;
  }
}
#endif

#if defined(_WIN32)
// A host that loads the DLL at run time finds the entry under its exact
// name, and only there; called through that address it behaves as linked.
TEST(EntryCall, GetProcAddressFindsTheEntryByItsExactName) {
  HMODULE dll = LoadLibraryA("trieq.dll");
  ASSERT_NE(dll, nullptr);
  FARPROC found = GetProcAddress(dll, "_StartFilter");
  ASSERT_NE(found, nullptr);
  for (const char* other : {"StartFilter", "__StartFilter", "_StartFilter@4", "StartFilter@4"}) {
    EXPECT_EQ(GetProcAddress(dll, other), nullptr) << other;
  }
  EXPECT_NE(GetProcAddress(dll, MAKEINTRESOURCEA(1)), nullptr);  // the one ordinal
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(2)), nullptr);

  const std::vector<float> direct = EveryBandOutput();
  const Recorded r = RunWith(reinterpret_cast<EntryFn>(reinterpret_cast<void*>(found)), 4);
  EXPECT_EQ(r.moved, 0);
  EXPECT_EQ(DifferingSamples(r.output, direct), 0u);
  FreeLibrary(dll);
}
#endif

}  // namespace
}  // namespace trieq_test
