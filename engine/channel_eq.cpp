#include "engine/channel_eq.h"

#include <new>

namespace trieq {

ChannelEq* ChannelEq::Create(double sampleRate) {
  ChannelEq* eq = new (std::nothrow) ChannelEq;
  if (eq == nullptr) return nullptr;
  eq->samplePeriod_ = 1.0 / sampleRate;
  for (int16_t i = 0; i < kOrder; ++i) {
    eq->denScratch_[i] = 0.0;
    eq->numScratch_[i] = 0.0;
  }
  eq->numScratch_[0] = 1.0;
  eq->lowShelf_ = IirSection::Create(eq->numScratch_, eq->denScratch_);
  eq->peak_ = IirSection::Create(eq->numScratch_, eq->denScratch_);
  eq->highShelf_ = IirSection::Create(eq->numScratch_, eq->denScratch_);
  if (eq->lowShelf_ == nullptr || eq->peak_ == nullptr || eq->highShelf_ == nullptr) {
    Destroy(eq);
    return nullptr;
  }
  return eq;
}

int32_t ChannelEq::DesignLowShelf(double gainDb, double freq) {
  return LoadOnSuccess(*lowShelf_,
                       DesignLowShelfCoeffs(samplePeriod_, gainDb, freq, numScratch_, denScratch_));
}

int32_t ChannelEq::DesignHighShelf(double gainDb, double freq) {
  return LoadOnSuccess(
      *highShelf_, DesignHighShelfCoeffs(samplePeriod_, gainDb, freq, numScratch_, denScratch_));
}

int32_t ChannelEq::DesignPeak(double gainDb, double freq, double q) {
  return LoadOnSuccess(*peak_,
                       DesignPeakCoeffs(samplePeriod_, gainDb, freq, q, numScratch_, denScratch_));
}

int32_t ChannelEq::LoadOnSuccess(IirSection& section, int32_t result) {
  if (result == kDesignOk) {
    section.LoadDenominator(denScratch_);
    section.LoadNumerator(numScratch_);
  }
  return result;
}

void ChannelEq::Destroy(ChannelEq* eq) { delete eq; }

ChannelEq::~ChannelEq() {
  IirSection::Destroy(highShelf_);
  IirSection::Destroy(peak_);
  IirSection::Destroy(lowShelf_);
}

}  // namespace trieq
