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

void ChannelEq::Destroy(ChannelEq* eq) { delete eq; }

ChannelEq::~ChannelEq() {
  IirSection::Destroy(highShelf_);
  IirSection::Destroy(peak_);
  IirSection::Destroy(lowShelf_);
}

}  // namespace trieq
