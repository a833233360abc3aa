// Samples between the library's floats and a file's integers. Integers are
// held left-justified in 32 bits, as libsndfile's int calls take them.
#ifndef TRIEQ_CLI_SAMPLE_CONVERSION_H
#define TRIEQ_CLI_SAMPLE_CONVERSION_H

#include <cmath>
#include <cstdint>

namespace trieq_cli {

// Dividing by 2^31 is exact for 8-, 16- and 24-bit samples, so a file with no
// band on comes back unchanged; a 32-bit one is rounded to a float.
inline float PcmToFloat(int32_t leftJustified) {
  return static_cast<float>(static_cast<double>(leftJustified) * (1.0 / 2147483648.0));
}

// x rounded to the nearest whole number, ties to even, as std::nearbyint
// gives it in the default rounding mode, without a call into the maths
// library (the SSE4.1 rounding instruction is not in the x86-64 baseline):
// adding and taking away 1.5 * 2^52 leaves the whole number nearest x for
// |x| < 2^51. Larger magnitudes come back as large and with their sign, so
// that the clipping that follows saturates them; infinities stay infinite
// and NaN stays NaN. A result of zero may be +0 where nearbyint gives -0.
inline double RoundToWhole(double x) {
  constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kShifter) - kShifter;
}

// A sample as a `bits`-bit one (8, 16, 24 or 32): `v` (full scale 1.0)
// times 2^(bits-1), plus `dither` (in steps of the output; 0 for none),
// rounded to the nearest step (ties to even), saturated at full scale (+1.0
// gives the largest positive value, never a wrap to the most negative), NaN
// as 0. Sets *clipped when it saturated, and leaves it alone otherwise.
inline int32_t ToPcm(double v, int bits, double dither, bool* clipped) {
  // 2^(bits-1) by a shift, so that a loop over samples keeps it in a register.
  const double scale = static_cast<double>(int64_t{1} << (bits - 1));
  const double top = scale - 1.0;
  const double bottom = -scale;
  double q = RoundToWhole(v * scale + dither);
  if (q > top) {
    q = top;
    *clipped = true;
  } else if (q < bottom) {
    q = bottom;
    *clipped = true;
  } else if (std::isnan(q)) {
    q = 0.0;
  }
  return static_cast<int32_t>(static_cast<int64_t>(q) * (int64_t{1} << (32 - bits)));
}

// A float as a `bits`-bit sample, rounded without dither (see ToPcm).
inline int32_t FloatToPcm(float v, int bits, bool* clipped) {
  return ToPcm(static_cast<double>(v), bits, 0.0, clipped);
}

// For encoders that take floats but hold only full scale: saturated at +-1.0;
// sets *clipped when it saturated. NaN passes as it is.
inline float ClipToFullScale(float v, bool* clipped) {
  if (v > 1.0f) {
    *clipped = true;
    return 1.0f;
  }
  if (v < -1.0f) {
    *clipped = true;
    return -1.0f;
  }
  return v;
}

}  // namespace trieq_cli

#endif
