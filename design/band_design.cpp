// The procedure that all three band designs follow.
#include "design/band_design.h"

#include <cmath>

#include "support/cr_math.h"


namespace trieq {

namespace {

bool FiniteAbove0(double value) { return value > 0.0 && std::isfinite(value); }

// Normalised coefficients worth loading: all finite, both poles strictly
// inside the unit circle (the stability triangle of 1 + a1 z^-1 + a2 z^-2).
bool Loadable(const double* num, const double* den) {
  for (int i = 0; i < kBandOrder; ++i) {
    if (!std::isfinite(num[i])) return false;
  }
  const double a1 = den[0];
  const double a2 = den[1];
  if (!std::isfinite(a1) || !std::isfinite(a2)) return false;
  return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

}  // namespace

double WarpFrequency(double f, double samplePeriod) {
  return (CrAtan(((f * 6.28318530718) * samplePeriod) * 0.5) / samplePeriod) * 2.0;
}

void NormaliseBand(bool cut, double* num, double* den) {
  constexpr int kOrder = kBandOrder;
  // A cut is the reciprocal of the boost by the same G.
  if (cut) {
    for (int i = 0; i < kOrder; ++i) {
      const double t = num[i];
      num[i] = den[i];
      den[i] = t;
    }
  }
  // Divide by the leading denominator value; it is divided last, so every
  // quotient uses the same divisor.
  for (int i = kOrder - 1; i >= 0; --i) {
    num[i] = num[i] / den[0];
    den[i] = den[i] / den[0];
  }
  // Drop the leading 1: den becomes (a1, a2, a2).
  den[0] = den[1];
  den[1] = den[2];
}

bool SettledByGain(double gainDb, double* num, double* den, int32_t* result) {
  if (gainDb < -24.0 || gainDb > 24.0 || std::isnan(gainDb)) {
    *result = kGainOutOfRange;
    return true;
  }

  if (gainDb == 0.0) {
    for (int i = 0; i < kBandOrder; ++i) {
      num[i] = 0.0;
      den[i] = 0.0;
    }
    num[0] = 1.0;
    *result = kDesignOk;
    return true;
  }
  return false;
}

int32_t DesignBand(double samplePeriod, double gainDb, double freq1, double freq2, BandStep step,
                   double* num, double* den) {
  BandPoint point;
  point.samplePeriod = samplePeriod;
  if (!FiniteAbove0(point.samplePeriod)) return kSampleRateOutOfRange;
  if (!FiniteAbove0(freq1) || !FiniteAbove0(freq2)) return kFrequencyOutOfRange;

  point.w1 = WarpFrequency(freq1, point.samplePeriod);
  point.w2 = WarpFrequency(freq2, point.samplePeriod);

  double gain = CrExp10(gainDb * 0.05);
  if (gainDb < 0.0) gain = 1.0 / gain;
  point.gain = gain;
  point.gainDb = gainDb;

  const int32_t stepResult = step(point, num, den);
  if (stepResult != kDesignOk) return stepResult;

  NormaliseBand(gainDb < 0.0, num, den);
  if (!Loadable(num, den)) return kNoRealSolution;
  return kDesignOk;
}

}  // namespace trieq
