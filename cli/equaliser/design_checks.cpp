#include "equaliser/design_checks.h"

#include <cmath>
#include <set>
#include <sstream>

#include "base/errors.h"
#include "equaliser/equaliser_host.h"

namespace trieq_cli {

namespace {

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

}  // namespace

void CheckFrequencyInRange(double freq, uint32_t sampleRate, const std::string& what) {
  const double half = sampleRate / 2.0;
  if (!(freq > 0.0) || freq > half) {
    throw UsageError(what + ": frequency " + Hz(freq) + " is out of range; accepted: above 0 Hz" +
                     " up to half the sample rate (" + Hz(half) + ")");
  }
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

}  // namespace trieq_cli
