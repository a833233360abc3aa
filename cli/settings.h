// The equaliser settings a user gives on the command line, and their checks.
#ifndef TRIEQ_CLI_SETTINGS_H
#define TRIEQ_CLI_SETTINGS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace trieq_cli {

// A mistake in what the user asked for: exit status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something that went wrong while doing what was asked: exit status 2.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BandKind { kLowShelf, kHighShelf, kPeak };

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

constexpr BandKind kAllBands[] = {BandKind::kLowShelf, BandKind::kHighShelf, BandKind::kPeak};

const char* BandName(BandKind kind);    // "low shelf"
const char* BandOption(BandKind kind);  // "--low-shelf"

// "3.5k", "1000", "250Hz" -> Hz. Throws UsageError naming `what`.
double ParseFrequency(const std::string& text, const std::string& what);
// "FREQ:GAIN" for the shelves, "FREQ:GAIN:Q" for the peak.
Band ParseBand(BandKind kind, const std::string& text);
// "FROM:TO[:log|lin]".
Sweep ParseSweep(const std::string& text);

// Everything that depends on the sample rate: frequencies up to half the rate
// and every design the run will ask the library for (each swept block's too,
// given the stream's length). Throws UsageError.
void CheckAgainstRate(const EqSettings& eq, uint32_t sampleRate, int64_t totalFrames);

// "+6 dB", "-4 dB".
std::string FormatGain(int32_t gain);
// "1 kHz", "996.6 Hz".
std::string FormatFrequency(double hz);
// "low shelf 100 Hz +6 dB", "peak 1 kHz -4 dB q 2".
std::string DescribeBand(BandKind kind, const Band& band);

}  // namespace trieq_cli

#endif
