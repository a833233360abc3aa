// What the three band designs share: their results, the frequency warping and
// the contract between the common procedure and a band's own step.
#ifndef TRIEQ_DESIGN_BAND_DESIGN_H
#define TRIEQ_DESIGN_BAND_DESIGN_H

#include <cstdint>

namespace trieq {

// Results of DesignLowShelf, DesignHighShelf and DesignPeak. On every result
// other than kDesignOk the band's section is left exactly as it was.
constexpr int32_t kDesignOk = 0;
constexpr int32_t kGainOutOfRange = -1;        // below -24 dB, above +24 dB, or NaN
constexpr int32_t kSharpnessOutOfRange = -3;   // peak q outside 1..18, or NaN
constexpr int32_t kFrequencyOutOfRange = -4;   // frequency not a finite number above 0
constexpr int32_t kSampleRateOutOfRange = -5;  // sample period not a finite number above 0
constexpr int32_t kNoRealSolution = -6;        // no finite, stable design for these settings

// Warped angular frequency, rad/s, of f Hz at sample period T:
// (atan(((f * 6.28318530718) * T) * 0.5) / T) * 2.0, in that order. The arc
// tangent keeps the result below pi / T however large f is.
double WarpFrequency(double f, double samplePeriod);

// Turns a band's three numerator and three denominator values (N, D) into
// the section's coefficients in place: for a cut exchanges the two first,
// divides all six by the leading denominator value, then shifts the
// denominator down so that den = (a1, a2, a2).
void NormaliseBand(bool cut, double* num, double* den);

// What the common procedure hands to a band's own step.
struct BandPoint {
  double samplePeriod;  // T, seconds
  double w1;            // the band's first warped frequency, rad/s
  double w2;            // the band's second warped frequency, rad/s
  double gain;          // G, linear, at least 1 (a cut is designed as a boost)
  double gainDb;        // the signed gain, for the bands' bandwidth-gain rules
};

// A band's own step: writes the un-normalised coefficients of a boost by G,
// num = (N0, N1, N2) and den = (D0, D1, D2), or returns kNoRealSolution when
// its prototype has no real solution at this point.
using BandStep = int32_t (*)(const BandPoint& point, double* num, double* den);

}  // namespace trieq

#endif
