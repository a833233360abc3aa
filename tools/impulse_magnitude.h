// The magnitude of a filter's frequency response at one frequency, from its
// impulse response: what every measurement of the library from outside (the
// trieq command's response and demo, the settings table) is built on.
#ifndef TRIEQ_TOOLS_IMPULSE_MAGNITUDE_H
#define TRIEQ_TOOLS_IMPULSE_MAGNITUDE_H

#include <cmath>
#include <cstddef>

namespace trieq_tools {

// 20 log10 |H(e^jw)| in dB, H(e^jw) = sum h[n] e^-jwn, w = 2 pi hz / rate.
// The phasor is advanced by multiplication and put back on the unit circle
// exactly every 1024 steps, so its rounding never builds up.
inline double ImpulseMagnitudeDb(const float* h, size_t count, double hz, double sampleRate) {
  constexpr double kPi = 3.14159265358979323846;
  const double w = 2.0 * kPi * hz / sampleRate;
  const double stepRe = std::cos(w);
  const double stepIm = -std::sin(w);
  double re = 0.0;
  double im = 0.0;
  double pRe = 1.0;
  double pIm = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double v = static_cast<double>(h[n]);
    re += v * pRe;
    im += v * pIm;
    if ((n + 1) % 1024 == 0) {
      const double angle = -w * static_cast<double>(n + 1);
      pRe = std::cos(angle);
      pIm = std::sin(angle);
    } else {
      const double nextRe = pRe * stepRe - pIm * stepIm;
      pIm = pRe * stepIm + pIm * stepRe;
      pRe = nextRe;
    }
  }
  return 10.0 * std::log10(re * re + im * im);
}

}  // namespace trieq_tools

#endif
