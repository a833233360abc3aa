// What a host sees of the processor's floating-point settings: MXCSR and the
// x87 control word and exception flags. On x86-64 the compilers do their
// float and double arithmetic in SSE2, but the x87 unit is still there: maths
// library code may use it (under whatever precision and masks the host left),
// and a host that set its control word expects it back. Tests of the host
// boundary read and set them directly, the way a host's own code would.
#ifndef TRIEQ_TESTS_PLATFORM_HOST_FP_H
#define TRIEQ_TESTS_PLATFORM_HOST_FP_H

#include <cstdint>

namespace trieq_test {

struct HostFp {
  uint32_t mxcsr = 0;
  uint16_t x87Control = 0;
  uint16_t x87Flags = 0;  // x87 status word, exception flags only (bits 0-5)

  bool operator==(const HostFp& o) const {
    return mxcsr == o.mxcsr && x87Control == o.x87Control && x87Flags == o.x87Flags;
  }
  bool operator!=(const HostFp& o) const { return !(*this == o); }
};

// MXCSR bits.
constexpr uint32_t kMxcsrFlags = 0x003F;
constexpr uint32_t kMxcsrFlagInvalid = 0x0001;
constexpr uint32_t kMxcsrFlagDivide = 0x0004;
constexpr uint32_t kMxcsrDaz = 0x0040;
constexpr uint32_t kMxcsrMaskInvalid = 0x0080;
constexpr uint32_t kMxcsrMaskDenormal = 0x0100;
constexpr uint32_t kMxcsrMaskDivide = 0x0200;
constexpr uint32_t kMxcsrMaskOverflow = 0x0400;
constexpr uint32_t kMxcsrMaskUnderflow = 0x0800;
constexpr uint32_t kMxcsrMaskPrecision = 0x1000;
constexpr uint32_t kMxcsrRoundDown = 0x2000;
constexpr uint32_t kMxcsrRoundUp = 0x4000;
constexpr uint32_t kMxcsrRoundTowardZero = 0x6000;
constexpr uint32_t kMxcsrFtz = 0x8000;
constexpr uint32_t kMxcsrDefault = 0x1F80;  // nearest, all masked, no FTZ/DAZ

// x87 control word bits.
constexpr uint16_t kX87MaskInvalid = 0x0001;
constexpr uint16_t kX87MaskDenormal = 0x0002;
constexpr uint16_t kX87MaskDivide = 0x0004;
constexpr uint16_t kX87MaskOverflow = 0x0008;
constexpr uint16_t kX87MaskUnderflow = 0x0010;
constexpr uint16_t kX87MaskPrecision = 0x0020;
constexpr uint16_t kX87Reserved = 0x0040;  // reads back as 1
constexpr uint16_t kX87Precision24 = 0x0000;
constexpr uint16_t kX87Precision53 = 0x0200;
constexpr uint16_t kX87Precision64 = 0x0300;
constexpr uint16_t kX87RoundDown = 0x0400;
constexpr uint16_t kX87RoundUp = 0x0800;
constexpr uint16_t kX87RoundTowardZero = 0x0C00;
constexpr uint16_t kX87Default = 0x037F;  // 64-bit precision, nearest, all masked

// x87 status word exception flags.
constexpr uint16_t kX87FlagInvalid = 0x0001;
constexpr uint16_t kX87FlagDivide = 0x0004;

constexpr uint32_t kMxcsrAllMasks = kMxcsrMaskInvalid | kMxcsrMaskDenormal | kMxcsrMaskDivide |
                                    kMxcsrMaskOverflow | kMxcsrMaskUnderflow | kMxcsrMaskPrecision;
constexpr uint16_t kX87AllMasks = kX87MaskInvalid | kX87MaskDenormal | kX87MaskDivide |
                                  kX87MaskOverflow | kX87MaskUnderflow | kX87MaskPrecision;
// Invalid, divide-by-zero and overflow trap; the rest stay masked.
constexpr uint32_t kMxcsrTraps = kMxcsrMaskDenormal | kMxcsrMaskUnderflow | kMxcsrMaskPrecision;
constexpr uint16_t kX87Traps = kX87Reserved | kX87MaskDenormal | kX87MaskUnderflow |
                               kX87MaskPrecision;

inline HostFp ReadHostFp() {
  HostFp fp;
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("stmxcsr %0" : "=m"(fp.mxcsr) : : "memory");
  uint16_t status = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(fp.x87Control) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
  fp.x87Flags = status & 0x3F;
#endif
  return fp;
}

// Installs fp: its control words, and exactly its x87 exception flags (give
// flags only for exceptions fp masks, or the next x87 instruction traps).
inline void WriteHostFp(const HostFp& fp) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(fp.x87Control) : "memory");
  if (fp.x87Flags != 0) {
    // Flags are set through the environment image: status word, low half of
    // its second 32-bit field.
    uint32_t image[7];
    __asm__ __volatile__("fnstenv %0" : "=m"(image) : : "memory");
    image[1] = (image[1] & ~uint32_t{0x3F}) | (fp.x87Flags & 0x3Fu);
    __asm__ __volatile__("fldenv %0" : : "m"(image) : "memory");
  }
  __asm__ __volatile__("ldmxcsr %0" : : "m"(fp.mxcsr) : "memory");
#endif
}

inline HostFp MakeHostFp(uint32_t mxcsr, uint16_t x87Control, uint16_t x87Flags = 0) {
  HostFp fp;
  fp.mxcsr = mxcsr;
  fp.x87Control = x87Control;
  fp.x87Flags = x87Flags;
  return fp;
}

// Puts `fp` in force for its lifetime, then whatever was there before.
class ScopedHostFp {
 public:
  explicit ScopedHostFp(const HostFp& fp) : saved_(ReadHostFp()) { WriteHostFp(fp); }
  ~ScopedHostFp() { WriteHostFp(saved_); }
  ScopedHostFp(const ScopedHostFp&) = delete;
  ScopedHostFp& operator=(const ScopedHostFp&) = delete;

 private:
  HostFp saved_;
};

// A host's settings under a name; kUnusualHosts are settings unlike the
// defaults the results are defined for: each must change no bit the library
// computes and be in force again, exactly, after every call.
struct HostCase {
  const char* name;
  HostFp fp;
};

const HostCase kUnusualHosts[] = {
    {"flush-to-zero and denormals-are-zero",
     MakeHostFp(kMxcsrAllMasks | kMxcsrFtz | kMxcsrDaz, kX87Default)},
    {"round toward zero", MakeHostFp(kMxcsrAllMasks | kMxcsrRoundTowardZero,
                                     kX87Reserved | kX87AllMasks | kX87Precision64 |
                                         kX87RoundTowardZero)},
    {"round up", MakeHostFp(kMxcsrAllMasks | kMxcsrRoundUp, kX87Default)},
    {"MXCSR invalid and divide-by-zero flags raised",
     MakeHostFp(kMxcsrDefault | kMxcsrFlagInvalid | kMxcsrFlagDivide, kX87Default)},
    {"x87 24-bit precision", MakeHostFp(kMxcsrDefault, kX87Reserved | kX87AllMasks)},
    {"x87 53-bit precision", MakeHostFp(kMxcsrDefault, kX87Reserved | kX87AllMasks |
                                                           kX87Precision53)},
    // A host whose own x87 flags are raised (masked) keeps exactly those,
    // whatever flags the library's own x87 code raises.
    {"x87 invalid and divide-by-zero flags raised, 53-bit precision",
     MakeHostFp(kMxcsrDefault, kX87Reserved | kX87AllMasks | kX87Precision53,
                kX87FlagInvalid | kX87FlagDivide)},
    {"invalid, divide-by-zero and overflow unmasked",
     MakeHostFp(kMxcsrTraps, kX87Traps | kX87Precision64)},
    {"all of these at once",
     MakeHostFp(kMxcsrTraps | kMxcsrFtz | kMxcsrDaz | kMxcsrRoundTowardZero,
                kX87Traps | kX87Precision24 | kX87RoundTowardZero)},
    {"round down", MakeHostFp(kMxcsrAllMasks | kMxcsrRoundDown, kX87Default)},
    {"x87 24-bit precision, flags raised",
     MakeHostFp(kMxcsrDefault, kX87Reserved | kX87AllMasks, kX87FlagInvalid | kX87FlagDivide)},
    {"all of these at once, rounding up",
     MakeHostFp(kMxcsrTraps | kMxcsrFtz | kMxcsrDaz | kMxcsrRoundUp,
                kX87Traps | kX87Precision24 | kX87RoundTowardZero)},
};

}  // namespace trieq_test

#endif
