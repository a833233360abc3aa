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

void IirSection::ClearHistory() {
  for (int16_t i = 0; i < kNumCount; ++i) inHistory_[i] = 0.0;
  for (int16_t i = 0; i < kDenCount; ++i) outHistory_[i] = 0.0;
}

void IirSection::Process(double* samples, int32_t sampleCount) {
  Runner runner(*this);
  for (int32_t i = 0; i < sampleCount; ++i) samples[i] = runner.Step(samples[i]);
  runner.StoreInto(*this);
}

}  // namespace trieq
