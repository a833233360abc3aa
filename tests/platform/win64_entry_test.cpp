// How a 64-bit Windows host reaches the entry: through the address
// GetProcAddress gives for the exported name (no decoration is added on
// x64, so the name is exactly _StartFilter), and with the Windows x64
// convention, under which the callee may change rax, rcx, rdx, r8-r11 and
// xmm0-xmm5 only: rbx, rbp, rdi, rsi, r12-r15 and all 128 bits of
// xmm6-xmm15 must come back as the host left them. A host built by another
// compiler keeps its own values in those across the call.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "trieq/filter_job.h"

#if !defined(_WIN64) || !defined(__x86_64__)
#error "these tests are for 64-bit Windows builds"
#endif

namespace trieq_test {
namespace {

using EntryFn = void(TRIEQ_CALL*)(const FilterJob*);

// The registers a Windows x64 callee must preserve.
struct Preserved {
  uint64_t gpr[8];       // rbx, rbp, rdi, rsi, r12, r13, r14, r15
  uint64_t xmm[10][2];   // xmm6 .. xmm15, low and high halves
};
static_assert(sizeof(Preserved) == 224, "layout the thunk below relies on");

const char* const kGprNames[8] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};

// CallPreserving(entry, job, load, seen): puts `load` into the preserved
// registers, calls entry(job), and stores what the registers hold after the
// call into `seen`; the caller's own values are kept aside and put back.
extern "C" void CallPreserving(EntryFn entry, const FilterJob* job, const Preserved* load,
                               Preserved* seen) __asm__("trieq_test_call_preserving");
// Frame, 16-byte aligned at the call: 0..31 the callee's shadow space, 32
// `seen`, 40..199 the caller's xmm6-xmm15.
__asm__(
    ".text\n"
    "trieq_test_call_preserving:\n\t"
    "pushq %rbx\n\tpushq %rbp\n\tpushq %rdi\n\tpushq %rsi\n\t"
    "pushq %r12\n\tpushq %r13\n\tpushq %r14\n\tpushq %r15\n\t"
    "subq $200, %rsp\n\t"
    "movq %r9, 32(%rsp)\n\t"
    "movdqu %xmm6, 40(%rsp)\n\tmovdqu %xmm7, 56(%rsp)\n\t"
    "movdqu %xmm8, 72(%rsp)\n\tmovdqu %xmm9, 88(%rsp)\n\t"
    "movdqu %xmm10, 104(%rsp)\n\tmovdqu %xmm11, 120(%rsp)\n\t"
    "movdqu %xmm12, 136(%rsp)\n\tmovdqu %xmm13, 152(%rsp)\n\t"
    "movdqu %xmm14, 168(%rsp)\n\tmovdqu %xmm15, 184(%rsp)\n\t"
    "movq %rcx, %rax\n\t"
    "movq %rdx, %rcx\n\t"
    "movq 0(%r8), %rbx\n\tmovq 8(%r8), %rbp\n\tmovq 16(%r8), %rdi\n\tmovq 24(%r8), %rsi\n\t"
    "movq 32(%r8), %r12\n\tmovq 40(%r8), %r13\n\tmovq 48(%r8), %r14\n\tmovq 56(%r8), %r15\n\t"
    "movdqu 64(%r8), %xmm6\n\tmovdqu 80(%r8), %xmm7\n\t"
    "movdqu 96(%r8), %xmm8\n\tmovdqu 112(%r8), %xmm9\n\t"
    "movdqu 128(%r8), %xmm10\n\tmovdqu 144(%r8), %xmm11\n\t"
    "movdqu 160(%r8), %xmm12\n\tmovdqu 176(%r8), %xmm13\n\t"
    "movdqu 192(%r8), %xmm14\n\tmovdqu 208(%r8), %xmm15\n\t"
    "callq *%rax\n\t"
    "movq 32(%rsp), %rax\n\t"
    "movq %rbx, 0(%rax)\n\tmovq %rbp, 8(%rax)\n\tmovq %rdi, 16(%rax)\n\tmovq %rsi, 24(%rax)\n\t"
    "movq %r12, 32(%rax)\n\tmovq %r13, 40(%rax)\n\tmovq %r14, 48(%rax)\n\tmovq %r15, 56(%rax)\n\t"
    "movdqu %xmm6, 64(%rax)\n\tmovdqu %xmm7, 80(%rax)\n\t"
    "movdqu %xmm8, 96(%rax)\n\tmovdqu %xmm9, 112(%rax)\n\t"
    "movdqu %xmm10, 128(%rax)\n\tmovdqu %xmm11, 144(%rax)\n\t"
    "movdqu %xmm12, 160(%rax)\n\tmovdqu %xmm13, 176(%rax)\n\t"
    "movdqu %xmm14, 192(%rax)\n\tmovdqu %xmm15, 208(%rax)\n\t"
    "movdqu 40(%rsp), %xmm6\n\tmovdqu 56(%rsp), %xmm7\n\t"
    "movdqu 72(%rsp), %xmm8\n\tmovdqu 88(%rsp), %xmm9\n\t"
    "movdqu 104(%rsp), %xmm10\n\tmovdqu 120(%rsp), %xmm11\n\t"
    "movdqu 136(%rsp), %xmm12\n\tmovdqu 152(%rsp), %xmm13\n\t"
    "movdqu 168(%rsp), %xmm14\n\tmovdqu 184(%rsp), %xmm15\n\t"
    "addq $200, %rsp\n\t"
    "popq %r15\n\tpopq %r14\n\tpopq %r13\n\tpopq %r12\n\t"
    "popq %rsi\n\tpopq %rdi\n\tpopq %rbp\n\tpopq %rbx\n\t"
    "retq\n");

// Values no code computes by chance: every register, and both halves of
// every xmm register, distinct.
Preserved Patterns() {
  Preserved p;
  uint64_t v = 0x0123456789ABCDEFu;
  for (uint64_t& g : p.gpr) g = (v = v * 6364136223846793005u + 1442695040888963407u);
  for (auto& x : p.xmm) {
    x[0] = (v = v * 6364136223846793005u + 1442695040888963407u);
    x[1] = (v = v * 6364136223846793005u + 1442695040888963407u);
  }
  return p;
}

EntryFn gEntry = nullptr;
Preserved gSeen;
void CallThroughThunk(const FilterJob* job) {
  const Preserved load = Patterns();
  CallPreserving(gEntry, job, &load, &gSeen);
}

// Every band on, and a sweep: the lockstep sections, the designs and every
// callback run inside the call.
std::vector<float> SweptOutput(StartFilterCaller call) {
  Bands b;
  b.lowShelfFreq = 150.0f;
  b.lowShelfGain = 9;
  b.highShelfFreq = 7000.0f;
  b.highShelfGain = -6;
  b.peakFreq = 2500.0f;
  b.peakGain = 12;
  b.peakQ = 3;
  Lcg lcg{4242};
  std::vector<float> input(2 * static_cast<size_t>(3 * kBlockFrames + 77));
  for (float& v : input) v = lcg.Noise(1);
  const std::vector<double> hz = {800.0, 3000.0, 12000.0, 60.0};
  return LibraryOutput(input, 2, 48000, b, SweepTable(hz), call);
}

TEST(Win64Entry, PreservedRegistersComeBackAsTheHostLeftThem) {
  const std::vector<float> direct = SweptOutput(CallDirectly);
  ASSERT_EQ(direct.size(), 2u * (3 * kBlockFrames + 77));

  gEntry = &_StartFilter;
  gSeen = Preserved{};
  const std::vector<float> through = SweptOutput(&CallThroughThunk);
  EXPECT_EQ(DifferingSamples(through, direct), 0u);

  const Preserved want = Patterns();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(gSeen.gpr[i], want.gpr[i]) << kGprNames[i];
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(gSeen.xmm[i][0], want.xmm[i][0]) << "xmm" << (6 + i) << ", low half";
    EXPECT_EQ(gSeen.xmm[i][1], want.xmm[i][1]) << "xmm" << (6 + i) << ", high half";
  }
}

// A host that loads the DLL at run time finds the entry under its exact
// name, and only there; called through that address it behaves as linked.
TEST(Win64Entry, GetProcAddressFindsTheEntryByItsExactName) {
  HMODULE dll = LoadLibraryA("trieq.dll");
  ASSERT_NE(dll, nullptr);
  FARPROC found = GetProcAddress(dll, "_StartFilter");
  ASSERT_NE(found, nullptr);
  for (const char* other : {"StartFilter", "__StartFilter", "_StartFilter@4", "_StartFilter@8"}) {
    EXPECT_EQ(GetProcAddress(dll, other), nullptr) << other;
  }
  EXPECT_NE(GetProcAddress(dll, MAKEINTRESOURCEA(1)), nullptr);  // the one ordinal
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(2)), nullptr);

  gEntry = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(found));
  const std::vector<float> direct = SweptOutput(CallDirectly);
  EXPECT_EQ(DifferingSamples(SweptOutput(&CallThroughThunk), direct), 0u);
  FreeLibrary(dll);
}

}  // namespace
}  // namespace trieq_test
