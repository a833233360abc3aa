// One band of the equaliser as the library realises it: its impulse response
// from _StartFilter, its magnitude at any frequency, and the figures that
// say what a setting means in the usual terms (the bandwidth and Q of a peak,
// where a shelf reaches half its gain and how far it overshoots).
#ifndef TRIEQ_TOOLS_BAND_RESPONSE_H
#define TRIEQ_TOOLS_BAND_RESPONSE_H

#include <cstdint>
#include <vector>

#include "hostkit/job.h"

namespace trieq_tools {

using trieq_hostkit::BandKind;

struct BandSetting {
  BandKind kind = BandKind::kPeak;
  float freq = 1000.0f;  // Hz
  int32_t gainDb = 0;    // whole dB, not 0
  int32_t sharpness = 2; // peak only, 1 .. 18
};

// The magnitude response of one band, from its impulse response through
// _StartFilter (mono, one run, no sweep; an exact impulse of 1.0, so the
// band's own arithmetic, single-precision history included, is all there is).
class BandResponse {
 public:
  // Runs the library; the response is long enough for its tail to have died
  // away to 1e-10 of its largest sample. Returns false if the run did not
  // deliver every frame or the tail did not die away within 2^22 frames.
  bool Measure(const BandSetting& band, uint32_t sampleRate);

  // |H| in dB at `hz` (0 to half the sample rate).
  double Db(double hz) const;

  uint32_t sampleRate() const { return sampleRate_; }
  const std::vector<float>& impulse() const { return impulse_; }

 private:
  uint32_t sampleRate_ = 0;
  std::vector<float> impulse_;
};

// The frequency between lo and hi (lo < hi) where the response crosses
// `levelDb`, by bisection on a log axis; the response must lie on opposite
// sides of the level at lo and hi.
double Crossing(const BandResponse& r, double lo, double hi, double levelDb);

// The frequency of the largest (sign +1) or smallest (sign -1) response
// between lo and hi, where it has one extreme, by golden-section search on a
// log axis.
double Extreme(const BandResponse& r, double lo, double hi, int sign);

// A bell's width: its centre (the extreme), the value there, and the two
// frequencies either side where the response has come back to `levelDb`.
struct BellWidth {
  double centreHz = 0.0;
  double centreDb = 0.0;
  double lowHz = 0.0;
  double highHz = 0.0;
  // log2(highHz / lowHz).
  double Octaves() const;
  // sqrt(lowHz * highHz) / (highHz - lowHz): the usual Q of a bandwidth, the
  // same as sqrt(2^N) / (2^N - 1) for N octaves.
  double Q() const;
};

// Where a bell's edges are taken: 10*log10(2) = 3.0103 dB closer to 0 dB
// than the centre (the magnitude at the edges is the centre's divided by
// sqrt(2); for boosts from 4 dB up this is the edge the design itself fixes),
// or at half the centre's value in dB (the mid-gain points by which
// peaking equalisers are usually specified).
enum class BellEdge { kThreeDbFromTop, kHalfGain };

// The bell of a peak band, its centre searched between 1 Hz and half the
// sample rate. Returns false when the response has no such edges (3 dB from
// the top of a bell less than 3.0103 dB high).
bool MeasureBell(const BandResponse& r, BellEdge edge, BellWidth* width);

// A shelf's transition. `plateauDb` is the response at the shelf's own end (0
// Hz for a low shelf, half the rate for a high shelf), `halfHz` where the
// response is half of that in dB. Overshoot: how far the response goes beyond
// the plateau, away from 0 dB (0 if it never does), and where; undershoot:
// how far it goes beyond 0 dB on the other side, away from the plateau (0 if
// it never does), and where. Both are given as positive dB; less than
// 0.001 dB, within the rounding noise of the library's single-precision
// filter history at low frequencies, counts as none.
struct ShelfTransition {
  double plateauDb = 0.0;
  double halfHz = 0.0;
  double overshootDb = 0.0;
  double overshootHz = 0.0;
  double undershootDb = 0.0;
  double undershootHz = 0.0;
  int halfCrossings = 0;  // how many times the response crosses half the plateau
};

ShelfTransition MeasureShelf(const BandResponse& r, BandKind kind);

}  // namespace trieq_tools

#endif
