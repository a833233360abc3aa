// What the design and equaliser suites share: the three bands by name, a
// band's five coefficients, and the response they realise. Needs nothing but
// the designs.
#ifndef TRIEQ_TESTS_BAND_COEFFS_H
#define TRIEQ_TESTS_BAND_COEFFS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "design/band_design.h"

namespace trieq {

constexpr double kPi = 3.14159265358979323846;

enum class Band { kLowShelf, kHighShelf, kPeak };
constexpr Band kEveryBand[] = {Band::kLowShelf, Band::kHighShelf, Band::kPeak};

inline const char* Name(Band b) {
  switch (b) {
    case Band::kLowShelf: return "low shelf";
    case Band::kHighShelf: return "high shelf";
    case Band::kPeak: return "peak";
  }
  return "?";
}

// b0, b1, b2, a1, a2, as designed and as a section holds them.
struct Coeffs {
  double c[5];
  const double* Num() const { return c; }
  const double* Den() const { return c + 3; }
  bool SameBits(const Coeffs& o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

// One band's design at a sample rate, through the design alone; on kDesignOk
// *out holds what the design wrote. q is read by the peak only.
inline int32_t DesignCoeffs(Band band, double rate, double gainDb, double freq, double q,
                            Coeffs* out) {
  const double period = 1.0 / rate;
  double num[kBandOrder], den[kBandOrder];
  int32_t r = 99;
  switch (band) {
    case Band::kLowShelf: r = DesignLowShelfCoeffs(period, gainDb, freq, num, den); break;
    case Band::kHighShelf: r = DesignHighShelfCoeffs(period, gainDb, freq, num, den); break;
    case Band::kPeak: r = DesignPeakCoeffs(period, gainDb, freq, q, num, den); break;
  }
  if (r == kDesignOk) *out = Coeffs{{num[0], num[1], num[2], den[0], den[1]}};
  return r;
}

// Magnitude of the coefficients' response at f Hz.
inline double MagnitudeAt(const Coeffs& k, double f, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  const std::complex<double> z2 = z1 * z1;
  const double* b = k.Num();
  const double* a = k.Den();
  return std::abs(b[0] + b[1] * z1 + b[2] * z2) / std::abs(1.0 + a[0] * z1 + a[1] * z2);
}
inline double DbAt(const Coeffs& k, double f, double rate) {
  return 20.0 * std::log10(MagnitudeAt(k, f, rate));
}

// Largest pole radius of 1 + a1 z^-1 + a2 z^-2.
inline double PoleRadius(const Coeffs& k) {
  const double a1 = k.Den()[0];
  const double a2 = k.Den()[1];
  const std::complex<double> d = std::sqrt(std::complex<double>(a1 * a1 - 4.0 * a2, 0.0));
  return std::max(std::abs((-a1 + d) / 2.0), std::abs((-a1 - d) / 2.0));
}

}  // namespace trieq

#endif
