// The frequency response the loaded coefficients realise.
#ifndef TRIEQ_STREAM_RESPONSE_H
#define TRIEQ_STREAM_RESPONSE_H

#include "stream/stream_eq.h"

namespace trieq {

struct Complex {
  double re;
  double im;
};

// H(e^{jw}) at w = 2 pi freq T, the product over the bands that are on (of
// channel 0; every channel holds the same coefficients), in cascade order;
// 1 when none is. freq must be finite.
Complex StreamResponse(const StreamEq& eq, double freq);

// 10 log10(p) for p >= 0: -infinity at 0, p itself for infinity and NaN.
double PowerToDb(double p);

// cos and sin of 2 pi turns, for any finite turns.
Complex UnitCircle(double turns);

}  // namespace trieq

#endif
