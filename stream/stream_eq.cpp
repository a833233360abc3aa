#include "stream/stream_eq.h"

#include <cmath>
#include <new>

namespace trieq {

namespace {

// The most frames the kernel takes in one call (its count is an int32_t).
constexpr size_t kKernelFrames = size_t{1} << 30;

}  // namespace

StreamEq* StreamEq::Create(double sampleRate, int channels) {
  if (channels < 1 || channels > kMaxChannels) return nullptr;
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return nullptr;
  StreamEq* eq = new (std::nothrow) StreamEq;
  if (eq == nullptr) return nullptr;
  eq->channels_ = channels;
  for (int c = 0; c < channels; ++c) {
    eq->eqs_[c] = ChannelEq::Create(sampleRate);
    if (eq->eqs_[c] == nullptr) {
      Destroy(eq);
      return nullptr;
    }
  }
  eq->Arrange();
  return eq;
}

void StreamEq::Destroy(StreamEq* eq) { delete eq; }

StreamEq::~StreamEq() {
  for (ChannelEq* channel : eqs_) ChannelEq::Destroy(channel);
}

IirSection& StreamEq::SectionOf(int channel, Band band) {
  ChannelEq& eq = *eqs_[channel];
  switch (band) {
    case Band::kLowShelf: return eq.LowShelf();
    case Band::kHighShelf: return eq.HighShelf();
    default: return eq.Peak();
  }
}

const IirSection& StreamEq::Section(int channel, Band band) const {
  return const_cast<StreamEq*>(this)->SectionOf(channel, band);
}

int32_t StreamEq::Design(Band band, double gainDb, double freq, double q) {
  ChannelEq& first = *eqs_[0];
  int32_t result = kDesignOk;
  switch (band) {
    case Band::kLowShelf: result = first.DesignLowShelf(gainDb, freq); break;
    case Band::kHighShelf: result = first.DesignHighShelf(gainDb, freq); break;
    default: result = first.DesignPeak(gainDb, freq, q); break;
  }
  if (result != kDesignOk) return result;
  const IirSection& designed = SectionOf(0, band);
  for (int c = 1; c < channels_; ++c) {
    IirSection& section = SectionOf(c, band);
    section.LoadDenominator(designed.DenCoeffs());
    section.LoadNumerator(designed.NumCoeffs());
  }
  const bool on = gainDb != 0.0;
  if (on && !On(band)) {
    // Switched on from off: whatever history the band kept from its last
    // time on belongs to another stretch of the stream.
    for (int c = 0; c < channels_; ++c) SectionOf(c, band).ClearHistory();
  }
  on_[static_cast<int>(band)] = on;
  Arrange();
  return result;
}

void StreamEq::Arrange() {
  sectionCount_ = 0;
  for (int pair = 0; pair * 2 < channels_; ++pair) {
    for (int lane = 0; lane < kMaxKernelChannels; ++lane) {
      const int c = pair * 2 + lane;
      int count = 0;
      for (int b = 0; b < kBandCount; ++b) {
        IirSection* section = c < channels_ && on_[b] ? &SectionOf(c, static_cast<Band>(b)) : nullptr;
        if (on_[b]) pairs_[pair][lane][count++] = section;
      }
      sectionCount_ = count;
    }
  }
}

void StreamEq::ClearHistory() {
  for (int c = 0; c < channels_; ++c) {
    for (int b = 0; b < kBandCount; ++b) SectionOf(c, static_cast<Band>(b)).ClearHistory();
  }
}

void StreamEq::Process(float* samples, size_t frames) {
  if (sectionCount_ == 0) return;
  if (channels_ <= kMaxKernelChannels) {
    // Interleaved as the kernel takes them: in place.
    while (frames > 0) {
      const size_t n = frames < kKernelFrames ? frames : kKernelFrames;
      FilterInterleaved(samples, channels_, pairs_[0], sectionCount_, static_cast<int32_t>(n));
      samples += n * static_cast<size_t>(channels_);
      frames -= n;
    }
    return;
  }
  for (int pair = 0; pair * 2 < channels_; ++pair) ProcessPair(pair, samples, frames);
}

void StreamEq::ProcessPair(int pair, float* samples, size_t frames) {
  const size_t stride = static_cast<size_t>(channels_);
  const int first = pair * 2;
  const int lanes = first + 1 < channels_ ? 2 : 1;
  float* at = samples + first;
  while (frames > 0) {
    const int32_t n = frames < kPairFrames ? static_cast<int32_t>(frames) : kPairFrames;
    float* buffer = pairBuffer_;
    if (lanes == 2) {
      for (int32_t i = 0; i < n; ++i) {
        buffer[2 * i] = at[i * stride];
        buffer[2 * i + 1] = at[i * stride + 1];
      }
    } else {
      for (int32_t i = 0; i < n; ++i) buffer[i] = at[i * stride];
    }
    FilterInterleaved(buffer, lanes, pairs_[pair], sectionCount_, n);
    if (lanes == 2) {
      for (int32_t i = 0; i < n; ++i) {
        at[i * stride] = buffer[2 * i];
        at[i * stride + 1] = buffer[2 * i + 1];
      }
    } else {
      for (int32_t i = 0; i < n; ++i) at[i * stride] = buffer[i];
    }
    at += static_cast<size_t>(n) * stride;
    frames -= static_cast<size_t>(n);
  }
}

}  // namespace trieq
