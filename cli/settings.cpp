#include "settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "equaliser_host.h"

namespace trieq_cli {

namespace {

constexpr int32_t kMinGain = -24;
constexpr int32_t kMaxGain = 24;
constexpr int32_t kMinQ = 1;
constexpr int32_t kMaxQ = 18;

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
// `unit` follows its value (" dB" or ""), `accepted` states the range.
int32_t ParseWholeInRange(const std::string& text, const std::string& what, const char* noun,
                          const char* unit, int32_t min, int32_t max, const char* accepted) {
  double v = 0.0;
  const std::string subject = what + ": " + noun + " ";
  if (!ParseWhole(text, &v)) {
    throw UsageError(subject + "'" + text + "' is not a number; " + accepted);
  }
  if (v != std::floor(v)) {
    throw UsageError(subject + text + unit + " is not a whole number; " + accepted);
  }
  if (v < min || v > max) {
    throw UsageError(subject + text + unit + " is out of range; " + accepted);
  }
  return static_cast<int32_t>(v);
}

int32_t ParseGain(const std::string& text, const std::string& what) {
  return ParseWholeInRange(text, what, "gain", " dB", kMinGain, kMaxGain, kGainRange);
}

int32_t ParseQ(const std::string& text, const std::string& what) {
  return ParseWholeInRange(text, what, "Q", "", kMinQ, kMaxQ, kQRange);
}

std::string Hz(double hz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g Hz", hz);
  return text;
}

// The frequencies up to which (and from which) the library designs this band
// at this gain: the neighbourhood of a frequency it does design, found by
// bisection with BandActs. Returns false when even that frequency fails.
bool AcceptedRange(BandKind kind, const Band& band, uint32_t rate, double* low, double* high) {
  const double half = rate / 2.0;
  const double reference = rate / 16.0;
  if (!BandActs(kind, band, static_cast<float>(reference), rate)) return false;
  auto acts = [&](double f) { return BandActs(kind, band, static_cast<float>(f), rate); };
  if (acts(half)) {
    *high = half;
  } else {
    double good = reference;
    double bad = half;
    for (int i = 0; i < 60 && bad - good > 0.5; ++i) {
      const double mid = 0.5 * (good + bad);
      (acts(mid) ? good : bad) = mid;
    }
    *high = std::floor(good);
  }
  const double tiny = 0.001;
  if (acts(tiny)) {
    *low = 0.0;
  } else {
    double bad = tiny;
    double good = reference;
    for (int i = 0; i < 60 && good / bad > 1.0001; ++i) {
      const double mid = std::sqrt(good * bad);
      (acts(mid) ? good : bad) = mid;
    }
    *low = good;
  }
  return true;
}

[[noreturn]] void RefuseDesign(BandKind kind, const Band& band, double freq, uint32_t rate,
                               const std::string& what) {
  std::ostringstream message;
  message << what << ": the " << BandName(kind) << " design has no solution for "
          << FormatGain(band.gain);
  if (kind == BandKind::kPeak) message << " q " << band.q;
  message << " at " << Hz(freq) << " with a sample rate of " << rate << " Hz";
  double low = 0.0;
  double high = 0.0;
  if (AcceptedRange(kind, band, rate, &low, &high)) {
    message << "; accepted for this gain: ";
    if (low > 0.0) {
      message << "from " << Hz(low) << " ";
    } else {
      message << "above 0 Hz ";
    }
    message << "up to " << Hz(high);
  }
  throw UsageError(message.str());
}

void CheckFrequencyInRange(double freq, uint32_t rate, const std::string& what) {
  const double half = rate / 2.0;
  if (!(freq > 0.0) || freq > half) {
    throw UsageError(what + ": frequency " + Hz(freq) + " is out of range; accepted: above 0 Hz" +
                     " up to half the sample rate (" + Hz(half) + ")");
  }
}

}  // namespace

const Band& EqSettings::Get(BandKind kind) const {
  switch (kind) {
    case BandKind::kLowShelf: return lowShelf;
    case BandKind::kHighShelf: return highShelf;
    case BandKind::kPeak: break;
  }
  return peak;
}

const char* BandName(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return "low shelf";
    case BandKind::kHighShelf: return "high shelf";
    case BandKind::kPeak: break;
  }
  return "peak";
}

const char* BandOption(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return "--low-shelf";
    case BandKind::kHighShelf: return "--high-shelf";
    case BandKind::kPeak: break;
  }
  return "--peak";
}

double ParseFrequency(const std::string& text, const std::string& what) {
  const char* accepted = "accepted: a positive number of Hz, optionally with a k suffix (3.5k)";
  std::string number = text;
  double scale = 1.0;
  auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    if (number.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(number[number.size() - s.size() + i])) != s[i]) {
        return false;
      }
    }
    return true;
  };
  if (endsWith("hz")) number.resize(number.size() - 2);
  if (endsWith("k")) {
    number.resize(number.size() - 1);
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
    if (parts[2] == "log") {
      sweep.shape = SweepShape::kLog;
    } else if (parts[2] == "lin") {
      sweep.shape = SweepShape::kLin;
    } else {
      throw UsageError(what + ": shape '" + parts[2] + "' is unknown; accepted: log or lin");
    }
  }
  return sweep;
}

void CheckAgainstRate(const EqSettings& eq, uint32_t sampleRate, int64_t totalFrames) {
  if (!eq.sweep) {
    for (BandKind kind : kAllBands) {
      const Band& band = eq.Get(kind);
      if (!band.given) continue;
      const std::string what = std::string(BandOption(kind)) + " " + band.text;
      CheckFrequencyInRange(band.freq, sampleRate, what);
      if (band.gain != 0 && !BandActs(kind, band, band.freq, sampleRate)) {
        RefuseDesign(kind, band, band.freq, sampleRate, what);
      }
    }
    return;
  }
  const Sweep& sweep = *eq.sweep;
  const std::string what = "--sweep " + sweep.text;
  CheckFrequencyInRange(sweep.from, sampleRate, what);
  CheckFrequencyInRange(sweep.to, sampleRate, what);
  // Every block's own frequency, as the library will receive it.
  std::set<float> frequencies;
  const int64_t frames = totalFrames > 0 ? totalFrames : 1;
  for (int64_t position = 0; position < frames; position += kBlockFrames) {
    frequencies.insert(static_cast<float>(SweptFrequency(sweep, position, frames)));
  }
  for (BandKind kind : kAllBands) {
    const Band& band = eq.Get(kind);
    if (!band.given || band.gain == 0) continue;
    for (float f : frequencies) {
      if (!BandActs(kind, band, f, sampleRate)) {
        RefuseDesign(kind, band, f, sampleRate,
                     what + " with " + BandOption(kind) + " " + band.text);
      }
    }
  }
}

std::string FormatGain(int32_t gain) {
  char text[32];
  std::snprintf(text, sizeof text, "%+d dB", gain);
  return text;
}

std::string FormatFrequency(double hz) {
  char text[64];
  if (hz >= 1000.0) {
    std::snprintf(text, sizeof text, "%g kHz", hz / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%g Hz", hz);
  }
  return text;
}

std::string DescribeBand(BandKind kind, const Band& band) {
  std::string text = std::string(BandName(kind)) + " " + FormatFrequency(band.freq) + " " +
                     FormatGain(band.gain);
  if (kind == BandKind::kPeak) text += " q " + std::to_string(band.q);
  return text;
}

}  // namespace trieq_cli
