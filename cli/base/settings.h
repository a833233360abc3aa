// The equaliser settings a user gives on the command line, and how they are
// named and written in messages.
#ifndef TRIEQ_CLI_SETTINGS_H
#define TRIEQ_CLI_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "hostkit/job.h"

namespace trieq_cli {

using trieq_hostkit::BandKind;
using trieq_hostkit::kAllBands;

// One band as given: absent, or a frequency, a whole-dB gain and (peak only)
// a whole-number sharpness.
struct Band {
  bool given = false;
  float freq = 0.0f;  // Hz, as the library receives it
  int32_t gain = 0;   // dB
  int32_t q = 2;      // peak only
  std::string text;   // the option as typed, for messages
};

enum class SweepShape { kLog, kLin };

struct Sweep {
  double from = 0.0;  // Hz
  double to = 0.0;    // Hz
  SweepShape shape = SweepShape::kLog;
  std::string text;
};

struct EqSettings {
  Band lowShelf;
  Band highShelf;
  Band peak;
  std::optional<Sweep> sweep;

  const Band& Get(BandKind kind) const;
  bool AnyGiven() const { return lowShelf.given || highShelf.given || peak.given; }
};

const char* BandName(BandKind kind);    // "low shelf"
const char* BandOption(BandKind kind);  // "--low-shelf"

// "+6 dB", "-4 dB".
std::string FormatGain(int32_t gain);
// "1 kHz", "996.6 Hz".
std::string FormatFrequency(double hz);
// "low shelf 100 Hz +6 dB", "peak 1 kHz -4 dB q 2".
std::string DescribeBand(BandKind kind, const Band& band);
// "22050 Hz": six significant digits, for messages about ranges.
std::string Hz(double hz);

}  // namespace trieq_cli

#endif
