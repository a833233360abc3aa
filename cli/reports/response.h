// The magnitude response of the equaliser as the library realises it,
// measured from impulse responses that _StartFilter itself produces.
#ifndef TRIEQ_CLI_RESPONSE_H
#define TRIEQ_CLI_RESPONSE_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"

namespace trieq_cli {

struct ResponseCurve {
  std::string label;        // "low shelf 100 Hz +6 dB", "total"
  bool total = false;
  BandKind band = BandKind::kLowShelf;  // the band shown alone, when not the total
  std::vector<double> db;   // one per frequency
};

struct Response {
  uint32_t sampleRate = 0;
  std::vector<double> frequencies;  // Hz, ascending
  std::vector<ResponseCurve> curves;  // each given band, then the total
  // The total measured in one run of all bands, against the bands' product:
  // the largest difference (dB) and where. Rounding in the library's
  // single-precision filter histories shows here, above all for a sharp peak
  // at low frequencies behind other bands; it is noise, not response.
  double wholeRunDeviationDb = 0.0;
  double wholeRunDeviationHz = 0.0;
};

// `points` frequencies spaced evenly on a log axis from 10 Hz to half the
// rate, both ends included, merged with the `extra` frequencies (0 to half
// the rate). Every given band is measured alone, from its impulse response
// through _StartFilter (an exact impulse, so nothing but the band's own
// arithmetic is in it); the total is their product, as the library cascades
// them, and is checked against one run of all bands together.
Response MeasureResponse(const EqSettings& eq, uint32_t sampleRate, int points,
                         const std::vector<double>& extra);

}  // namespace trieq_cli

#endif
