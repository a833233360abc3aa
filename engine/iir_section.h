// One second-order recursive section filtering doubles in place.
#ifndef TRIEQ_ENGINE_IIR_SECTION_H
#define TRIEQ_ENGINE_IIR_SECTION_H

#include <cstdint>

namespace trieq {

// Realises H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
//
// Coefficients and history are two separate groups. Coefficients change only
// through LoadNumerator / LoadDenominator (the band designs); history changes
// only through Process. Nothing ever resets the history: it starts at zero when
// the section is made and runs on, across re-designs, until the section dies.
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

  // Filters sampleCount samples in place; a count of 0 or below does nothing.
  void Process(double* samples, int32_t sampleCount);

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

  // Coefficients.
  double numCoeffs_[kNumCount] = {};
  double denCoeffs_[kDenCount] = {};
  // History, single-precision values held as doubles.
  double inHistory_[kNumCount] = {};
  double outHistory_[kDenCount] = {};
};

}  // namespace trieq

#endif
