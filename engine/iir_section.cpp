#include "engine/iir_section.h"

#include <new>

namespace trieq {

IirSection* IirSection::Create(const double* numerator, const double* denominator) {
  IirSection* section = new (std::nothrow) IirSection;
  if (section == nullptr) return nullptr;
  section->LoadDenominator(denominator);
  section->LoadNumerator(numerator);
  return section;
}

void IirSection::Destroy(IirSection* section) { delete section; }

void IirSection::LoadDenominator(const double* source) {
  for (int16_t i = 0; i < kDenCount; ++i) denCoeffs_[i] = source[i];
}

void IirSection::LoadNumerator(const double* source) {
  for (int16_t i = 0; i < kNumCount; ++i) numCoeffs_[i] = source[i];
}

// y = ((((b0*x) + (b2*x2)) + (b1*x1)) - (a1*y1)) - (a2*y2), in exactly that
// order, in double precision. Only the current input enters at full double
// precision: the delayed inputs and outputs are remembered as floats, and each
// product multiplies a double coefficient by such a float, widened exactly.
// The buffer receives the full double y.
void IirSection::Process(double* samples, int32_t sampleCount) {
  const double b0 = numCoeffs_[0];
  const double b1 = numCoeffs_[1];
  const double b2 = numCoeffs_[2];
  const double a1 = denCoeffs_[0];
  const double a2 = denCoeffs_[1];

  float last = static_cast<float>(inHistory_[0]);
  float x1 = static_cast<float>(inHistory_[1]);
  float x2 = static_cast<float>(inHistory_[2]);
  float y1 = static_cast<float>(outHistory_[0]);
  float y2 = static_cast<float>(outHistory_[1]);

  for (int32_t i = 0; i < sampleCount; ++i) {
    const double x = samples[i];
    const double y = ((((b0 * x) + (b2 * double(x2))) + (b1 * double(x1))) - (a1 * double(y1))) -
                     (a2 * double(y2));
    samples[i] = y;
    last = static_cast<float>(x);
    x2 = x1;
    x1 = last;
    y2 = y1;
    y1 = static_cast<float>(y);
  }

  inHistory_[0] = last;
  inHistory_[1] = x1;
  inHistory_[2] = x2;
  outHistory_[0] = y1;
  outHistory_[1] = y2;
}

}  // namespace trieq
