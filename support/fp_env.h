// The floating-point environment of the library versus the host's.
#ifndef TRIEQ_SUPPORT_FP_ENV_H
#define TRIEQ_SUPPORT_FP_ENV_H

#include <cstdint>
#include <type_traits>

namespace trieq {

// The library computes with IEEE doubles, round-to-nearest, no flush-to-zero,
// no denormals-are-zero and every exception masked, whatever the host set. The
// host's own settings (MXCSR and the x87 environment) are in force inside
// every callback and again once the entry returns.
//
// x86-64 code does its float and double arithmetic in SSE2, but the x87 unit
// is pinned there too: run-time code linked into the library may still use it
// (mingw-w64's pow, for one, computes in long double under the x87 precision
// in force), and whatever the library does to the x87 flags must not
// reach the host.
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
      // again when the host's environment (tag word included) is saved. The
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
#endif
#if defined(__i386__)
  // fnstenv image in 32-bit protected mode: 28 bytes.
  uint32_t hostX87_[7] = {};
#elif defined(__x86_64__)
  uint16_t hostX87Control_ = 0;
  uint16_t hostX87Status_ = 0;
#endif
};

#if defined(__i386__) || defined(__x86_64__)

// Round to nearest, all exceptions masked, no FTZ, no DAZ, flags clear.
constexpr uint32_t kLibraryMxcsr = 0x1F80;
// x87: extended precision, round to nearest, all exceptions masked.
constexpr uint16_t kLibraryX87Control = 0x037F;

inline void FpEnvironment::EnterLibrary() noexcept {
  uint32_t mxcsr = kLibraryMxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(hostMxcsr_) : : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  uint16_t control = kLibraryX87Control;
#if defined(__i386__)
  __asm__ __volatile__("fnstenv %0" : "=m"(hostX87_) : : "memory");
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control) : "memory");
#else
  // x86-64 code keeps nothing in x87 registers across a call, so only the
  // control word and the exception flags matter, and each is touched only
  // when it differs: saving and loading the whole x87 environment around
  // every callback would cost ten times what the rest of the guard does.
  __asm__ __volatile__("fnstcw %0" : "=m"(hostX87Control_) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=a"(hostX87Status_) : : "memory");
  if (hostX87Control_ != control) {
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
  }
#endif
}

inline void FpEnvironment::EnterHost() noexcept {
#if defined(__i386__)
  // Restores the host's control and status words as they were, dropping any
  // flag the library raised, so no exception of ours is left pending.
  __asm__ __volatile__("fldenv %0" : : "m"(hostX87_) : "memory");
#else
  // The same on x86-64: any flag the library raised is dropped, the host's
  // own flags and control word are as it left them.
  constexpr uint16_t kX87Flags = 0x003F;
  uint16_t status = 0;
  __asm__ __volatile__("fnstsw %0" : "=a"(status) : : "memory");
  bool controlDone = false;
  if (((status ^ hostX87Status_) & kX87Flags) != 0) {
    if ((hostX87Status_ & kX87Flags) == 0) {
      __asm__ __volatile__("fnclex" : : : "memory");
    } else {
      // Flags cannot be set one by one: the host's status and control words
      // go back through the environment image.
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
#endif
  __asm__ __volatile__("ldmxcsr %0" : : "m"(hostMxcsr_) : "memory");
}

#else

inline void FpEnvironment::EnterLibrary() noexcept {}
inline void FpEnvironment::EnterHost() noexcept {}

#endif

}  // namespace trieq

#endif
