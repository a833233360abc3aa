#include "hostkit/impulse.h"

#include <algorithm>
#include <cmath>

#include "hostkit/memory_run.h"

namespace trieq_hostkit {

namespace {
constexpr int32_t kFirstLength = 1 << 15;  // frames
}  // namespace

ImpulseResponse MeasureImpulse(const Bands& bands, uint32_t sampleRate, const ImpulseLimits& limits) {
  ImpulseResponse result;
  int32_t length = std::min(kFirstLength, limits.maxLength);
  for (;;) {
    std::vector<float> impulse(static_cast<size_t>(length), 0.0f);
    impulse[0] = 1.0f;
    MemoryRun run = RunFromMemory(bands, sampleRate, 1, impulse);
    if (run.outOfMemory) {
      result.status = ImpulseStatus::kOutOfMemory;
      return result;
    }
    std::vector<float>& h = run.output;
    if (h.size() != static_cast<size_t>(length)) {
      result.status = ImpulseStatus::kEndedEarly;
      return result;
    }
    double peak = 0.0;
    for (float v : h) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    // The last eighth must have died away.
    double tail = 0.0;
    for (size_t i = h.size() - h.size() / 8; i < h.size(); ++i) {
      tail = std::max(tail, std::fabs(static_cast<double>(h[i])));
    }
    const bool diedAway = tail <= limits.tailLimit * peak;
    if (diedAway || length >= limits.maxLength) {
      size_t end = h.size();
      while (end > 1 && std::fabs(static_cast<double>(h[end - 1])) <= limits.tailLimit * peak) --end;
      h.resize(end);
      result.status = diedAway ? ImpulseStatus::kDiedAway : ImpulseStatus::kCut;
      result.h = std::move(h);
      return result;
    }
    length = std::min(limits.maxLength, length * 2);
  }
}

// The phasor is advanced by multiplication and put back on the unit circle
// exactly every 1024 steps, so its rounding never builds up.
double MagnitudeDb(const std::vector<float>& h, double hz, double sampleRate) {
  constexpr double kPi = 3.14159265358979323846;
  const double w = 2.0 * kPi * hz / sampleRate;
  const double stepRe = std::cos(w);
  const double stepIm = -std::sin(w);
  double re = 0.0;
  double im = 0.0;
  double pRe = 1.0;
  double pIm = 0.0;
  for (size_t n = 0; n < h.size(); ++n) {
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

}  // namespace trieq_hostkit
