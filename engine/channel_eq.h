// The equaliser of one audio channel: three sections and their designs.
#ifndef TRIEQ_ENGINE_CHANNEL_EQ_H
#define TRIEQ_ENGINE_CHANNEL_EQ_H

#include <cstdint>

#include "design/band_design.h"
#include "engine/iir_section.h"

namespace trieq {

// Owns its three sections and the designs' working arrays. Lives for one run:
// made at the start from the sample rate, destroyed at the end; nothing in it
// is ever reset in between.
// Each section starts as a pass-through (numerator (1, 0, 0), denominator
// (0, 0)) with zero history and keeps that until a design succeeds.
// Designs write only coefficients, never history; a refused design changes no
// section at all.
class ChannelEq {
 public:
  static constexpr int16_t kOrder = kBandOrder;  // coefficients per polynomial while designing

  // Returns null when memory runs out; then nothing is left allocated.
  static ChannelEq* Create(double sampleRate);
  static void Destroy(ChannelEq* eq);

  // Each designs its band at this equaliser's sample period into the working
  // arrays and loads the band's section from them only on kDesignOk; returns
  // the design's result (band_design.h).
  int32_t DesignLowShelf(double gainDb, double freq);
  int32_t DesignHighShelf(double gainDb, double freq);
  int32_t DesignPeak(double gainDb, double freq, double q);

  IirSection& LowShelf() { return *lowShelf_; }
  IirSection& HighShelf() { return *highShelf_; }
  IirSection& Peak() { return *peak_; }
  const IirSection& LowShelf() const { return *lowShelf_; }
  const IirSection& HighShelf() const { return *highShelf_; }
  const IirSection& Peak() const { return *peak_; }

  double SamplePeriod() const { return samplePeriod_; }
  const double* NumScratch() const { return numScratch_; }
  const double* DenScratch() const { return denScratch_; }

 private:
  ChannelEq() = default;
  ~ChannelEq();
  ChannelEq(const ChannelEq&) = delete;
  ChannelEq& operator=(const ChannelEq&) = delete;

  // Loads `section` from the working arrays when `result` is kDesignOk, the
  // denominator first; returns `result`.
  int32_t LoadOnSuccess(IirSection& section, int32_t result);

  double samplePeriod_ = 0.0;  // T = 1 / sample rate, seconds
  // Working arrays of the designs; their contents between designs mean nothing.
  double denScratch_[kOrder] = {};
  double numScratch_[kOrder] = {};
  IirSection* lowShelf_ = nullptr;
  IirSection* peak_ = nullptr;
  IirSection* highShelf_ = nullptr;
};

static_assert(IirSection::kNumCount == kBandOrder && IirSection::kDenCount == kBandOrder - 1,
              "a design writes what a section loads");

}  // namespace trieq

#endif
