// The procedure that all three band designs follow, from a band's settings to
// its normalised coefficients. It depends on nothing but the standard library:
// the caller hands in the arrays, and only the caller decides what to load.
#ifndef TRIEQ_DESIGN_BAND_DESIGN_H
#define TRIEQ_DESIGN_BAND_DESIGN_H

#include <cstdint>

namespace trieq {

// Results of the designs. Only kDesignOk leaves coefficients to load; on any
// other result the caller loads nothing, so its section stays as it was.
constexpr int32_t kDesignOk = 0;
constexpr int32_t kGainOutOfRange = -1;        // below -24 dB, above +24 dB, or NaN
constexpr int32_t kSharpnessOutOfRange = -3;   // peak q outside 1..18, or NaN
constexpr int32_t kFrequencyOutOfRange = -4;   // frequency not a finite number above 0
constexpr int32_t kSampleRateOutOfRange = -5;  // sample period not a finite number above 0
constexpr int32_t kNoRealSolution = -6;        // no finite, stable design for these settings

// Coefficients per polynomial while designing: num and den each hold this
// many doubles.
constexpr int kBandOrder = 3;

// The three designs. Each computes its band's coefficients at sample period
// samplePeriod (seconds) into the caller's num and den (kBandOrder doubles
// each): on kDesignOk num = (b0, b1, b2) and den = (a1, a2, a2). The gain is
// checked first; 0 dB (either sign) writes the pass-through, num = (1, 0, 0)
// and den = (0, 0, 0), and examines nothing else. A refusal of the gain, of
// the peak's q, of the sample period or of a frequency writes nothing.
int32_t DesignLowShelfCoeffs(double samplePeriod, double gainDb, double freq, double* num,
                             double* den);
int32_t DesignHighShelfCoeffs(double samplePeriod, double gainDb, double freq, double* num,
                              double* den);
int32_t DesignPeakCoeffs(double samplePeriod, double gainDb, double freq, double q, double* num,
                         double* den);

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

// The first two steps of every design: the gain's range, then 0 dB. Returns
// true when they settle the design, with its result in *result: either
// kGainOutOfRange, with nothing written, or kDesignOk, with the pass-through
// written to num and den. Returns false, writing nothing, when the design
// goes on.
bool SettledByGain(double gainDb, double* num, double* den, int32_t* result);

// The rest of the procedure, once the gain and the band's own settings have
// passed: checks of the sample period and the two frequencies, warping of
// freq1 and then freq2, the linear gain, the band's step, cut exchange,
// normalisation, and the check that the result is finite and stable
// (kNoRealSolution otherwise).
int32_t DesignBand(double samplePeriod, double gainDb, double freq1, double freq2, BandStep step,
                   double* num, double* den);

}  // namespace trieq

#endif
