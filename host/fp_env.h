// The floating-point environment of the library versus the host's.
#ifndef TRIEQ_HOST_FP_ENV_H
#define TRIEQ_HOST_FP_ENV_H

#include <cstdint>
#include <type_traits>

namespace trieq {

// The library computes with IEEE doubles, round-to-nearest, no flush-to-zero,
// no denormals-are-zero and every exception masked, whatever the host set. The
// host's own settings (MXCSR and the x87 environment) are in force inside
// every callback and again once the entry returns.
//
// x86-64 code does its float and double arithmetic in SSE2, but the x87 unit
// is pinned there too: maths library code may still use it (mingw-w64's pow
// goes through long double, under the x87 precision and masks in force), and
// whatever the library does to the x87 flags must not reach the host.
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
      // Stored before the library's environment returns, so that a value
      // coming back in an x87 register is taken under the host's settings.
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
  // fnstenv image in the 32-bit protected-mode format (also in 64-bit mode): 28 bytes.
  uint32_t hostX87_[7] = {};
#endif
};

#if defined(__i386__) || defined(__x86_64__)

// Round to nearest, all exceptions masked, no FTZ, no DAZ, flags clear.
constexpr uint32_t kLibraryMxcsr = 0x1F80;

inline void FpEnvironment::EnterLibrary() noexcept {
  uint32_t mxcsr = kLibraryMxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(hostMxcsr_) : : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  // Extended precision, round to nearest, all exceptions masked.
  uint16_t control = 0x037F;
  __asm__ __volatile__("fnstenv %0" : "=m"(hostX87_) : : "memory");
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control) : "memory");
}

inline void FpEnvironment::EnterHost() noexcept {
  // Restores the host's control and status words as they were, dropping any
  // flag the library raised, so no exception of ours is left pending.
  __asm__ __volatile__("fldenv %0" : : "m"(hostX87_) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(hostMxcsr_) : "memory");
}

#else

inline void FpEnvironment::EnterLibrary() noexcept {}
inline void FpEnvironment::EnterHost() noexcept {}

#endif

}  // namespace trieq

#endif
