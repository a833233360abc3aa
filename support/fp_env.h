// The floating-point environment of the library versus the host's.
#ifndef TRIEQ_SUPPORT_FP_ENV_H
#define TRIEQ_SUPPORT_FP_ENV_H

#include <cstdint>
#include <type_traits>

namespace trieq {

// The library computes with IEEE doubles, round-to-nearest, no flush-to-zero,
// no denormals-are-zero and every exception masked, whatever the host set. The
// host's own settings and flags (MXCSR, the x87 control word and exception
// flags) are in force inside every callback and again once the entry returns.
//
// The library's float and double arithmetic is SSE2 on both x86 ABIs
// (-mfpmath=sse on 32-bit), but the x87 unit is pinned too: run-time code
// linked into the library may still use it (mingw-w64's pow, for one,
// computes in long double under the x87 precision in force), 32-bit code
// returns floating-point values through it, and whatever the library does to
// the x87 flags must not reach the host.
//
// Construction saves the host's environment and installs the library's;
// destruction puts the host's back. CallHost runs one host function under the
// host's environment; whatever the host changes there is kept as its own.
class FpEnvironment {
 public:
  FpEnvironment() noexcept { EnterLibrary(); }
  ~FpEnvironment() { EnterHost(); }
  FpEnvironment(const FpEnvironment&) = delete;
  FpEnvironment& operator=(const FpEnvironment&) = delete;

  template <typename Fn, typename... Args>
  auto CallHost(Fn fn, Args... args) noexcept -> decltype(fn(args...)) {
    using Result = decltype(fn(args...));
    // The compiler does not know that the asm below changes how arithmetic
    // rounds: an argument still to be computed (the progress fraction, say)
    // could otherwise be moved past it and computed under the host's
    // settings. Each argument is made to exist in memory first.
    (Materialise(args), ...);
    EnterHost();
    if constexpr (std::is_void_v<Result>) {
      fn(args...);
      EnterLibrary();
    } else {
      // Stored before the library's environment returns: on 32-bit x86 a
      // floating-point result arrives on the x87 stack, which must be empty
      // whenever an environment image (tag word included) may be loaded. The
      // store is made under the host's settings: exact for a long double,
      // rounded in the host's rounding mode for anything narrower.
      volatile Result result = fn(args...);
      EnterLibrary();
      return result;
    }
  }

 private:
  void EnterLibrary() noexcept;
  void EnterHost() noexcept;

  template <typename T>
  static void Materialise(T& value) noexcept {
    __asm__ __volatile__("" : "+m"(value));
  }

#if defined(__i386__) || defined(__x86_64__)
  uint32_t hostMxcsr_ = 0;
  uint16_t hostX87Control_ = 0;
  uint16_t hostX87Status_ = 0;
#endif
};

// The guard of an entry whose code runs no x87 instruction at all, on either
// ABI: then the x87 control word decides nothing inside it and no x87 flag
// can be raised there, so only MXCSR is the library's for the call (its
// settings) and the host's again at the end (settings and flags). This
// spares the x87 words' reads, which cost more than the rest of the guard
// (fnstsw waits for the x87 unit as stmxcsr waits for SSE). Whether a
// function is such is a property of the machine code, not of the source:
// tests/platform/check_no_x87.py holds the library's process entry to it
// on every build.
class SseEnvironment {
 public:
  SseEnvironment() noexcept { EnterLibrary(); }
  ~SseEnvironment() { EnterHost(); }
  SseEnvironment(const SseEnvironment&) = delete;
  SseEnvironment& operator=(const SseEnvironment&) = delete;

 private:
  void EnterLibrary() noexcept;
  void EnterHost() noexcept;

#if defined(__i386__) || defined(__x86_64__)
  uint32_t hostMxcsr_ = 0;
#endif
};

#if defined(__i386__) || defined(__x86_64__)

// Round to nearest, all exceptions masked, no FTZ, no DAZ.
constexpr uint32_t kLibraryMxcsr = 0x1F80;
// MXCSR's sticky exception flags, the rest being its settings.
constexpr uint32_t kMxcsrFlags = 0x003F;
// x87: extended precision, round to nearest, all exceptions masked.
constexpr uint16_t kLibraryX87Control = 0x037F;
// The x87 status word's sticky exception flags (invalid to precision) and
// stack fault. The rest is the stack's top, which balanced code leaves as it
// found it, the condition codes, which no caller reads across a call, and
// the error summary and busy bits, which follow from the flags and masks.
constexpr uint16_t kX87Flags = 0x007F;

// What the host must find again is its MXCSR (settings and flags), its x87
// control word and its x87 exception flags; nothing of the x87 registers
// lives across a call boundary on either ABI (on 32-bit x86 the stack is
// empty at every call and return but for a returned value, which the entries
// and CallHost load only outside the library's environment). So each guard
// reads the three words, and writes only what differs from what it needs
// (MXCSR, which the library's own arithmetic leaves with flags of its own,
// goes back unread): saving and loading the whole x87 environment (fnstenv,
// fldenv) would cost several times the rest of the guard, on every call.
inline void FpEnvironment::EnterLibrary() noexcept {
  __asm__ __volatile__("stmxcsr %0" : "=m"(hostMxcsr_) : : "memory");
  // The host's raised flags may stay raised inside the library: flags change
  // no result, and the host's are given back exactly on the way out.
  if ((hostMxcsr_ & ~kMxcsrFlags) != kLibraryMxcsr) {
    uint32_t mxcsr = kLibraryMxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  }
  uint16_t control = kLibraryX87Control;
  __asm__ __volatile__("fnstcw %0" : "=m"(hostX87Control_) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=a"(hostX87Status_) : : "memory");
  if (hostX87Control_ != control) {
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
  }
}

inline void FpEnvironment::EnterHost() noexcept {
  // x87: any flag the library raised is dropped, the host's own flags and
  // control word are as it left them. The flags go first, so that a host's
  // unmasked exception finds no flag of the library's pending.
  uint16_t status = 0;
  __asm__ __volatile__("fnstsw %0" : "=a"(status) : : "memory");
  bool controlDone = false;
  if (((status ^ hostX87Status_) & kX87Flags) != 0) {
    if ((hostX87Status_ & kX87Flags) == 0) {
      __asm__ __volatile__("fnclex" : : : "memory");
    } else {
      // Flags cannot be set one by one: the host's status and control words
      // go back through the environment image (the stack is empty here).
      uint32_t image[7];
      __asm__ __volatile__("fnstenv %0" : "=m"(image) : : "memory");
      image[0] = (image[0] & 0xFFFF0000u) | hostX87Control_;
      image[1] = (image[1] & 0xFFFF0000u) | hostX87Status_;
      __asm__ __volatile__("fldenv %0" : : "m"(image) : "memory");
      controlDone = true;
    }
  }
  if (!controlDone && hostX87Control_ != kLibraryX87Control) {
    __asm__ __volatile__("fldcw %0" : : "m"(hostX87Control_) : "memory");
  }
  // Loaded whatever it holds now: reading MXCSR first to compare would wait
  // for every SSE operation still in flight, loading it does not.
  __asm__ __volatile__("ldmxcsr %0" : : "m"(hostMxcsr_) : "memory");
}

inline void SseEnvironment::EnterLibrary() noexcept {
  __asm__ __volatile__("stmxcsr %0" : "=m"(hostMxcsr_) : : "memory");
  if ((hostMxcsr_ & ~kMxcsrFlags) != kLibraryMxcsr) {
    uint32_t mxcsr = kLibraryMxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  }
}

inline void SseEnvironment::EnterHost() noexcept {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(hostMxcsr_) : "memory");
}

#else

inline void FpEnvironment::EnterLibrary() noexcept {}
inline void FpEnvironment::EnterHost() noexcept {}
inline void SseEnvironment::EnterLibrary() noexcept {}
inline void SseEnvironment::EnterHost() noexcept {}

#endif

}  // namespace trieq

#endif
