#include "hostkit/impulse.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <trieq/trieq_eq.h>

namespace trieq_hostkit {

namespace {

constexpr int32_t kFirstLength = 1 << 15;  // frames

// The bands on a mono equaliser of the streaming library. A band whose
// design is refused stays off: it passes an impulse through unchanged, as
// such a band does in a run of the record.
trieq_eq* MakeEqualiser(const Bands& bands, uint32_t sampleRate) {
  trieq_eq* eq = trieq_eq_create(static_cast<double>(sampleRate), 1);
  if (eq == nullptr) return nullptr;
  const BandSetting& low = bands.lowShelf;
  const BandSetting& high = bands.highShelf;
  const BandSetting& peak = bands.peak;
  trieq_eq_set_low_shelf(eq, static_cast<double>(low.freq), static_cast<double>(low.gain));
  trieq_eq_set_high_shelf(eq, static_cast<double>(high.freq), static_cast<double>(high.gain));
  trieq_eq_set_peak(eq, static_cast<double>(peak.freq), static_cast<double>(peak.gain),
                    static_cast<double>(peak.q));
  return eq;
}

}  // namespace

ImpulseResponse MeasureImpulse(const Bands& bands, uint32_t sampleRate, const ImpulseLimits& limits) {
  ImpulseResponse result;
  std::unique_ptr<trieq_eq, void (*)(trieq_eq*)> eq(MakeEqualiser(bands, sampleRate),
                                                    trieq_eq_destroy);
  if (eq == nullptr) {
    result.status = ImpulseStatus::kOutOfMemory;
    return result;
  }
  // The history runs on from call to call, so each doubling filters only
  // the new frames, and the response is the one a single call would give.
  size_t length = static_cast<size_t>(std::min(kFirstLength, limits.maxLength));
  std::vector<float> h(length, 0.0f);
  h[0] = 1.0f;
  trieq_eq_process(eq.get(), h.data(), h.size());
  double peak = 0.0;
  for (float v : h) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  for (;;) {
    // The last eighth must have died away.
    double tail = 0.0;
    for (size_t i = h.size() - h.size() / 8; i < h.size(); ++i) {
      tail = std::max(tail, std::fabs(static_cast<double>(h[i])));
    }
    const bool diedAway = tail <= limits.tailLimit * peak;
    if (diedAway || h.size() >= static_cast<size_t>(limits.maxLength)) {
      size_t end = h.size();
      while (end > 1 && std::fabs(static_cast<double>(h[end - 1])) <= limits.tailLimit * peak) --end;
      h.resize(end);
      result.status = diedAway ? ImpulseStatus::kDiedAway : ImpulseStatus::kCut;
      result.h = std::move(h);
      return result;
    }
    const size_t done = h.size();
    h.resize(std::min(static_cast<size_t>(limits.maxLength), done * 2), 0.0f);
    trieq_eq_process(eq.get(), h.data() + done, h.size() - done);
    for (size_t i = done; i < h.size(); ++i) {
      peak = std::max(peak, std::fabs(static_cast<double>(h[i])));
    }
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
