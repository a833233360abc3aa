// A wide grid of designs, the same in every build: every band, every whole
// gain from -24 to 24 dB (0 dB included), the peak at every sharpness from 1
// to 18, round and random frequencies, round and random sample rates from
// 8 kHz to 192 kHz. One record per band and rate, holding b0 b1 b2 a1 a2 of
// every design that succeeded, in order.
#ifndef TRIEQ_TESTS_PLATFORM_DESIGN_GRID_H
#define TRIEQ_TESTS_PLATFORM_DESIGN_GRID_H

#include <string>
#include <vector>

#include "engine/channel_eq.h"
#include "engine/iir_section.h"
#include "maths/cr_args.h"

namespace trieq_test {

struct GridRecord {
  std::string name;
  std::vector<double> coefficients;  // 5 per design
};

inline void AppendCoefficients(const trieq::IirSection& s, std::vector<double>& out) {
  for (int i = 0; i < trieq::IirSection::kNumCount; ++i) out.push_back(s.NumCoeffs()[i]);
  for (int i = 0; i < trieq::IirSection::kDenCount; ++i) out.push_back(s.DenCoeffs()[i]);
}

// The grid's sample rates (11 round, 2 random) and, for each, its
// frequencies (6 round, 6 random below 0.45 times the rate).
struct GridSettings {
  std::vector<double> rates;
  std::vector<std::vector<double>> freqs;
};

inline GridSettings DesignGridSettings() {
  GridSettings s;
  s.rates = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  ArgRandom rnd(0x67726964u);
  s.rates.push_back(rnd.Uniform(8000.0, 192000.0));
  s.rates.push_back(rnd.Uniform(8000.0, 192000.0));
  const double roundHz[] = {20, 63, 250, 1000, 3150, 12500};
  for (double rate : s.rates) {
    std::vector<double> freqs(roundHz, roundHz + 6);
    while (freqs.size() < 12) {
      const double f = rnd.LogUniform(3, 16);  // 8 Hz to 128 kHz
      if (f < 0.45 * rate) freqs.push_back(f);
    }
    s.freqs.push_back(freqs);
  }
  return s;
}

// Designs tried: 13 rates x 12 frequencies x 49 gains x (1 + 1 + 18) bands.
inline std::vector<GridRecord> MakeDesignGrid() {
  const GridSettings settings = DesignGridSettings();
  std::vector<GridRecord> records;
  for (size_t r = 0; r < settings.rates.size(); ++r) {
    const double rate = settings.rates[r];
    const std::vector<double>& freqs = settings.freqs[r];
    const std::string at = "/r" + std::to_string(r);
    GridRecord low{"grid/low" + at, {}};
    GridRecord high{"grid/high" + at, {}};
    GridRecord peak{"grid/peak" + at, {}};
    trieq::ChannelEq* eq = trieq::ChannelEq::Create(rate);
    if (eq == nullptr) return {};
    for (double hz : freqs) {
      for (int g = -24; g <= 24; ++g) {
        const double gain = static_cast<double>(g);
        if (eq->DesignLowShelf(gain, hz) == trieq::kDesignOk) {
          AppendCoefficients(eq->LowShelf(), low.coefficients);
        }
        if (eq->DesignHighShelf(gain, hz) == trieq::kDesignOk) {
          AppendCoefficients(eq->HighShelf(), high.coefficients);
        }
        for (int q = 1; q <= 18; ++q) {
          if (eq->DesignPeak(gain, hz, static_cast<double>(q)) == trieq::kDesignOk) {
            AppendCoefficients(eq->Peak(), peak.coefficients);
          }
        }
      }
    }
    trieq::ChannelEq::Destroy(eq);
    records.push_back(std::move(low));
    records.push_back(std::move(high));
    records.push_back(std::move(peak));
  }
  return records;
}

}  // namespace trieq_test

#endif
