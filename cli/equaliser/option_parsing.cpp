#include "equaliser/option_parsing.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/errors.h"

namespace trieq_cli {

namespace {

const char kGainRange[] = "accepted: a whole number of dB from -24 to 24";
const char kQRange[] = "accepted: a whole number from 1 to 18";

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == ':') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// `text` without a trailing `unit` written in any case ("dB", "db", "DB"; "Hz",
// "hz"; "k", "K"): the one rule by which every option takes its units.
std::string WithoutUnit(const std::string& text, const char* unit) {
  const std::string u(unit);
  if (text.size() < u.size()) return text;
  for (size_t i = 0; i < u.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[text.size() - u.size() + i]);
    if (std::tolower(c) != std::tolower(static_cast<unsigned char>(u[i]))) return text;
  }
  return text.substr(0, text.size() - u.size());
}

// A whole number written as such ("6", "+6", "-4", "6.0"); false otherwise.
bool ParseWhole(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A whole number from `min` to `max`: `noun` names it in messages ("gain"),
// `unit` follows its value (" dB" or "") and may be typed after it too ("6dB"),
// `accepted` states the range.
int32_t ParseWholeInRange(const std::string& text, const std::string& what, const char* noun,
                          const char* unit, int32_t min, int32_t max, const char* accepted) {
  double v = 0.0;
  const std::string subject = what + ": " + noun + " ";
  const std::string number = *unit == '\0' ? text : WithoutUnit(text, unit + 1);
  if (!ParseWhole(number, &v)) {
    throw UsageError(subject + "'" + text + "' is not a number; " + accepted);
  }
  if (v != std::floor(v)) {
    throw UsageError(subject + number + unit + " is not a whole number; " + accepted);
  }
  if (v < min || v > max) {
    throw UsageError(subject + number + unit + " is out of range; " + accepted);
  }
  return static_cast<int32_t>(v);
}

int32_t ParseGain(const std::string& text, const std::string& what) {
  return ParseWholeInRange(text, what, "gain", " dB", kMinGain, kMaxGain, kGainRange);
}

int32_t ParseQ(const std::string& text, const std::string& what) {
  return ParseWholeInRange(text, what, "Q", "", kMinQ, kMaxQ, kQRange);
}

}  // namespace

double ParseFrequency(const std::string& text, const std::string& what) {
  const char* accepted =
      "accepted: a positive number of Hz, optionally with k for kHz and Hz after it (3.5k, 1kHz, "
      "250Hz)";
  double scale = 1.0;
  std::string number = WithoutUnit(text, "Hz");
  if (WithoutUnit(number, "k") != number) {
    number = WithoutUnit(number, "k");
    scale = 1000.0;
  }
  char* end = nullptr;
  const double v = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
  if (number.empty() || end == number.c_str() || *end != '\0' || std::isnan(v)) {
    throw UsageError(what + ": frequency '" + text + "' is not a number; " + accepted);
  }
  const double hz = v * scale;
  // The library receives it as a float: it must stay a finite number above 0.
  const float asFloat = static_cast<float>(hz);
  if (!(hz > 0.0) || !std::isfinite(asFloat) || !(asFloat > 0.0f)) {
    throw UsageError(what + ": frequency " + text + " is out of range; " + accepted);
  }
  return hz;
}

Band ParseBand(BandKind kind, const std::string& text) {
  const std::string what = std::string(BandOption(kind)) + " " + text;
  const std::vector<std::string> parts = SplitColons(text);
  const bool peak = kind == BandKind::kPeak;
  const size_t expected = peak ? 3 : 2;
  if (parts.size() != expected) {
    throw UsageError(what + ": expected " + (peak ? "FREQ:GAIN:Q (1k:-4:2)" : "FREQ:GAIN (100:6)"));
  }
  Band band;
  band.given = true;
  band.text = text;
  band.freq = static_cast<float>(ParseFrequency(parts[0], what));
  band.gain = ParseGain(parts[1], what);
  if (peak) band.q = ParseQ(parts[2], what);
  return band;
}

Sweep ParseSweep(const std::string& text) {
  const std::string what = "--sweep " + text;
  const std::vector<std::string> parts = SplitColons(text);
  if (parts.size() != 2 && parts.size() != 3) {
    throw UsageError(what + ": expected FROM:TO or FROM:TO:log or FROM:TO:lin (100:10k:log)");
  }
  Sweep sweep;
  sweep.text = text;
  sweep.from = ParseFrequency(parts[0], what);
  sweep.to = ParseFrequency(parts[1], what);
  if (parts.size() == 3) {
    std::string shape = parts[2];
    for (char& c : shape) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (shape == "log") {
      sweep.shape = SweepShape::kLog;
    } else if (shape == "lin") {
      sweep.shape = SweepShape::kLin;
    } else {
      throw UsageError(what + ": shape '" + parts[2] + "' is unknown; accepted: log or lin");
    }
  }
  return sweep;
}

double ParseAtFrequency(const std::string& text, uint32_t sampleRate) {
  // 0 Hz is allowed here: the response at DC.
  const std::string number = WithoutUnit(WithoutUnit(text, "Hz"), "k");
  char* end = nullptr;
  const double zero = std::strtod(number.c_str(), &end);
  const bool isZero = !number.empty() && *end == '\0' && zero == 0.0;
  const double f = isZero ? 0.0 : ParseFrequency(text, "--at " + text);
  if (f > sampleRate / 2.0) {
    throw UsageError("--at " + text + ": out of range; accepted: 0 Hz up to half the " +
                     "sample rate (" + Hz(sampleRate / 2.0) + ")");
  }
  return f;
}

double ParseOutputGain(const std::string& text) {
  const char* accepted = "accepted: a number of dB from -6000 to 6000 (-6, +3.5, -6dB)";
  const std::string number = WithoutUnit(text, "dB");
  char* end = nullptr;
  const double db = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
  if (number.empty() || end == number.c_str() || *end != '\0' || std::isnan(db)) {
    throw UsageError("--gain " + text + ": '" + text + "' is not a number; " + accepted);
  }
  if (!(db >= kMinOutputGainDb && db <= kMaxOutputGainDb)) {
    throw UsageError("--gain " + text + ": out of range; " + accepted);
  }
  return db;
}

double GainFactor(double db) { return db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0); }

uint32_t ParseRate(const std::string& text) {
  const char* accepted = "accepted: a whole number of Hz from 1000 to 768000 (48000, 44.1k)";
  double hz = 0.0;
  try {
    hz = ParseFrequency(text, "--rate " + text);
  } catch (const UsageError&) {
    throw UsageError("--rate " + text + ": not a number of Hz; " + accepted);
  }
  if (hz != std::floor(hz)) {
    throw UsageError("--rate " + text + ": not a whole number of Hz; " + accepted);
  }
  if (hz < kMinRate || hz > kMaxRate) {
    throw UsageError("--rate " + text + ": out of range; " + accepted);
  }
  return static_cast<uint32_t>(hz);
}

int ParsePoints(const std::string& text) {
  double v = 0.0;
  if (!ParseWhole(text, &v) || v != std::floor(v)) {
    throw UsageError("--points " + text + ": not a whole number; accepted: 2 to 10000");
  }
  if (v < 2 || v > 10000) throw UsageError("--points " + text + ": out of range; accepted: 2 to 10000");
  return static_cast<int>(v);
}

}  // namespace trieq_cli
