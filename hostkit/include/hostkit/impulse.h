// The equaliser as the library realises it, measured from outside: the
// impulse response of a set of bands and its magnitude at any frequency.
#ifndef TRIEQ_HOSTKIT_IMPULSE_H
#define TRIEQ_HOSTKIT_IMPULSE_H

#include <cstdint>
#include <vector>

#include "hostkit/job.h"

namespace trieq_hostkit {

struct ImpulseLimits {
  double tailLimit = 1e-12;     // of the largest sample
  int32_t maxLength = 1 << 22;  // frames
};

enum class ImpulseStatus {
  kDiedAway,     // the tail fell below the limit
  kCut,          // it had not by maxLength frames: the response is cut there
  kOutOfMemory,  // no memory for the equaliser
};

struct ImpulseResponse {
  ImpulseStatus status = ImpulseStatus::kDiedAway;
  // Starts at the impulse; ends at its last sample above tailLimit of the
  // largest (at least one sample). Empty unless kDiedAway or kCut.
  std::vector<float> h;
};

// The bands' response to an exact impulse of 1.0 (mono, no sweep): so
// nothing but the bands' own arithmetic, single-precision history included,
// is in it. Long enough that its last eighth has died away below tailLimit of
// its largest sample, at most maxLength frames.
ImpulseResponse MeasureImpulse(const Bands& bands, uint32_t sampleRate,
                               const ImpulseLimits& limits = {});

// 20 log10 |H(e^jw)| in dB, H(e^jw) = sum h[n] e^-jwn, w = 2 pi hz / rate.
double MagnitudeDb(const std::vector<float>& h, double hz, double sampleRate);

}  // namespace trieq_hostkit

#endif
