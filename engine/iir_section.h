// One second-order recursive section filtering doubles in place.
#ifndef TRIEQ_ENGINE_IIR_SECTION_H
#define TRIEQ_ENGINE_IIR_SECTION_H

#include <cstdint>

namespace trieq {

// Realises H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
//
// Coefficients and history are two separate groups. Coefficients change only
// through LoadNumerator / LoadDenominator (the band designs); history changes
// only through Process and through the block kernel (block_kernel.h), which
// steps the same recursion bit for bit, and through ClearHistory. It starts at
// zero when the section is made and runs on, across re-designs, until the
// section dies or a host of the engine clears it (a run of _StartFilter never
// does).
// Every history value is exactly representable as a float, because it is only
// ever written from single-precision working values.
//
// A section is built only through Create, which takes its memory from the
// library heap without throwing; it owns all of its arrays.
class IirSection {
 public:
  static constexpr int16_t kNumCount = 3;
  static constexpr int16_t kDenCount = 2;

  // Returns null when memory runs out. numerator holds kNumCount values
  // (b0, b1, b2), denominator kDenCount values (a1, a2).
  static IirSection* Create(const double* numerator, const double* denominator);
  static void Destroy(IirSection* section);

  // Copies two values (a1, a2). History is untouched.
  void LoadDenominator(const double* source);
  // Copies three values (b0, b1, b2). History is untouched.
  void LoadNumerator(const double* source);

  // Sets every history value to zero, as when the section was made.
  // Coefficients are untouched.
  void ClearHistory();

  // Filters sampleCount samples in place; a count of 0 or below does nothing.
  void Process(double* samples, int32_t sampleCount);

  // The recursion with coefficients and history held in locals: made from a
  // section, stepped sample by sample, stored back once. Process is one
  // Runner over one buffer: the literal definition of a section, against
  // which the block kernel is proven.
  class Runner {
   public:
    Runner() = default;
    explicit Runner(const IirSection& section);
    inline double Step(double x);
    void StoreInto(IirSection& section) const;

   private:
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    // Working history: single-precision values, each held widened so that it
    // is converted once, when it enters, not at every use.
    double last_ = 0, x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  };

  // Read access for hosts of the engine and for tests.
  const double* NumCoeffs() const { return numCoeffs_; }
  const double* DenCoeffs() const { return denCoeffs_; }
  // (most recent input, x[n-1], x[n-2]); the first two are always equal.
  const double* InHistory() const { return inHistory_; }
  // (y[n-1], y[n-2]).
  const double* OutHistory() const { return outHistory_; }

 private:
  IirSection() = default;
  ~IirSection() = default;
  IirSection(const IirSection&) = delete;
  IirSection& operator=(const IirSection&) = delete;
  friend struct KernelStage;  // the block kernel's view of one section

  // Coefficients.
  double numCoeffs_[kNumCount] = {};
  double denCoeffs_[kDenCount] = {};
  // History, single-precision values held as doubles.
  double inHistory_[kNumCount] = {};
  double outHistory_[kDenCount] = {};
};

inline IirSection::Runner::Runner(const IirSection& s)
    : b0_(s.numCoeffs_[0]),
      b1_(s.numCoeffs_[1]),
      b2_(s.numCoeffs_[2]),
      a1_(s.denCoeffs_[0]),
      a2_(s.denCoeffs_[1]),
      last_(static_cast<float>(s.inHistory_[0])),
      x1_(static_cast<float>(s.inHistory_[1])),
      x2_(static_cast<float>(s.inHistory_[2])),
      y1_(static_cast<float>(s.outHistory_[0])),
      y2_(static_cast<float>(s.outHistory_[1])) {}


inline void IirSection::Runner::StoreInto(IirSection& s) const {
  s.inHistory_[0] = last_;
  s.inHistory_[1] = x1_;
  s.inHistory_[2] = x2_;
  s.outHistory_[0] = y1_;
  s.outHistory_[1] = y2_;
}

// y = ((((b0*x) + (b2*x2)) + (b1*x1)) - (a1*y1)) - (a2*y2), in exactly that
// order, in double precision. Only the current input enters at full double
// precision: the delayed inputs and outputs are remembered as floats, and each
// product multiplies a double coefficient by such a float, widened exactly.
// The caller receives the full double y.
inline double IirSection::Runner::Step(double x) {
  const double y = ((((b0_ * x) + (b2_ * x2_)) + (b1_ * x1_)) - (a1_ * y1_)) - (a2_ * y2_);
  last_ = static_cast<float>(x);
  x2_ = x1_;
  x1_ = last_;
  y2_ = y1_;
  y1_ = static_cast<float>(y);
  return y;
}

}  // namespace trieq

#endif
