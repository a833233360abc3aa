#include "equaliser/band_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include <trieq/trieq_eq.h>

#include "base/errors.h"
#include "equaliser/design_checks.h"
#include "equaliser/equaliser_host.h"

namespace trieq_cli {

namespace {

constexpr double kGainToleranceDb = 1.0;
constexpr double kPlaceTolerance = 0.02;
constexpr double kHeardTolerance = 1e-4;
constexpr int kPointsPerOctave = 24;
// The shape a band has far below the rate: designed at this fraction of it.
constexpr double kReferenceFraction = 1e-3;

struct EqDeleter {
  void operator()(trieq_eq* eq) const { trieq_eq_destroy(eq); }
};
using EqPtr = std::unique_ptr<trieq_eq, EqDeleter>;

// One band alone in a mono equaliser; null when the library has no design.
EqPtr Designed(BandKind kind, int32_t gain, int32_t q, double freq, double rate) {
  EqPtr eq(trieq_eq_create(rate, 1));
  if (!eq) throw RunError("out of memory");
  trieq_eq_result result = TRIEQ_EQ_OK;
  switch (kind) {
    case BandKind::kLowShelf: result = trieq_eq_set_low_shelf(eq.get(), freq, gain); break;
    case BandKind::kHighShelf: result = trieq_eq_set_high_shelf(eq.get(), freq, gain); break;
    case BandKind::kPeak: result = trieq_eq_set_peak(eq.get(), freq, gain, q); break;
  }
  if (result != TRIEQ_EQ_OK) eq.reset();
  return eq;
}

// The response in the gain's direction: positive where the band does what
// its gain asks.
struct Directed {
  const trieq_eq* eq;
  double sign;
  double operator()(double hz) const { return sign * trieq_eq_response_db(eq, hz); }
};

// The largest of f between a and b (log axis), where it has one maximum.
double GoldenMax(const Directed& f, double a, double b) {
  const double r = 0.5 * (std::sqrt(5.0) - 1.0);
  double lo = std::log(a);
  double hi = std::log(b);
  double x1 = hi - r * (hi - lo);
  double x2 = lo + r * (hi - lo);
  double f1 = f(std::exp(x1));
  double f2 = f(std::exp(x2));
  for (int i = 0; i < 48 && hi - lo > 1e-9; ++i) {
    if (f1 < f2) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + r * (hi - lo);
      f2 = f(std::exp(x2));
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - r * (hi - lo);
      f1 = f(std::exp(x1));
    }
  }
  return std::exp(0.5 * (lo + hi));
}

// Where f crosses `level` between a and b (log axis), f(a) and f(b) on
// opposite sides.
double Crossing(const Directed& f, double a, double b, double level) {
  const bool aAbove = f(a) >= level;
  double lo = std::log(a);
  double hi = std::log(b);
  for (int i = 0; i < 60 && hi - lo > 1e-10; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((f(std::exp(mid)) >= level) == aAbove ? lo : hi) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

// The grid's best point, refined: the largest of f.
void Extreme(const Directed& f, const std::vector<double>& hz, const std::vector<double>& y,
             double* atHz, double* value) {
  const size_t i = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  *atHz = hz[i];
  *value = y[i];
  if (i == 0 || i + 1 == hz.size()) return;
  const double x = GoldenMax(f, hz[i - 1], hz[i + 1]);
  const double v = f(x);
  if (v > *value) {
    *atHz = x;
    *value = v;
  }
}

// What the band does far below the rate, as multiples of its frequency.
struct Expectation {
  double placeRatio;  // where its place lies, over the typed frequency
  double atTypedDb;   // its gain at the typed frequency
  double extremeDb;   // its largest value, in the gain's direction
};

Expectation Expected(BandKind kind, int32_t gain, int32_t q, FrequencyMeaning meaning) {
  if (kind == BandKind::kPeak) return {1.0, static_cast<double>(gain), std::fabs(gain)};
  const double rate = 48000.0;
  const double freq = rate * kReferenceFraction;
  const BandShape ref = MeasureShape(kind, gain, q, freq, freq, rate);
  if (meaning == FrequencyMeaning::kHeard) return {1.0, gain / 2.0, std::fabs(ref.extremeDb)};
  return {ref.placeHz / freq, ref.atTypedDb, std::fabs(ref.extremeDb)};
}

std::string Format(const char* format, double a, double b = 0.0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// "6712 Hz", "997.2 Hz", "48.25 Hz".
std::string Freq(double hz) {
  return hz >= 1000.0 ? Format("%.0f Hz", hz) : Format("%.4g Hz", hz);
}

std::string Db(double db) { return Format("%+.2f dB", db); }

std::string Departures(BandKind kind, int32_t gain, const BandShape& s, double typedHz,
                       const Expectation& e) {
  if (!s.designed) return "the library has no design for it";
  const double sign = gain > 0 ? 1.0 : -1.0;
  std::vector<std::string> clauses;
  const bool peak = kind == BandKind::kPeak;
  const double place = e.placeRatio * typedHz;
  // A shelf is judged by what it does to the whole band (no swing the other
  // way, no rise far past its plateau), a peak also by its gain and place:
  // where its half-gain point and its gain at the typed frequency lie is a
  // shelf's own shape, which moves with the warping and is no fault.
  const bool placeOff =
      peak && (!(s.placeHz > 0.0) || std::fabs(s.placeHz / place - 1.0) > kPlaceTolerance);
  const bool atOff = peak && std::fabs(s.atTypedDb - e.atTypedDb) > kGainToleranceDb;
  const bool opposite = sign * s.oppositeDb < -kGainToleranceDb;
  const bool rise = sign * s.extremeDb > e.extremeDb + kGainToleranceDb;
  if (!placeOff && !atOff && !opposite && !rise) return "";
  if (opposite) {
    clauses.push_back(Db(s.oppositeDb) + " at " + Freq(s.oppositeHz) + ", against its " +
                      FormatGain(gain));
  }
  if (peak) {
    std::string extreme = "its extreme is " + Db(s.extremeDb) + " at " + Freq(s.extremeHz);
    if (placeOff) {
      extreme += Format(", %.1f %% ", std::fabs(s.extremeHz / typedHz - 1.0) * 100.0) +
                 (s.extremeHz < typedHz ? "below " : "above ") + Freq(typedHz);
    }
    clauses.push_back(extreme);
  } else {
    clauses.push_back("its extreme is " + Db(s.extremeDb) + " at " + Freq(s.extremeHz));
    if (placeOff) {
      clauses.push_back(s.placeHz > 0.0 ? "half its gain at " + Freq(s.placeHz) + ", not " +
                                              Freq(place)
                                        : "it never reaches half its gain");
    }
  }
  if (atOff) {
    clauses.push_back(Db(s.atTypedDb) + " at " + Freq(typedHz) + ", not " + Db(e.atTypedDb));
  }
  if (rise && !peak) {
    clauses.push_back(Format("%.2f dB beyond its gain", sign * s.extremeDb - std::fabs(gain)));
  }
  std::string words;
  for (const std::string& c : clauses) words += (words.empty() ? "" : "; ") + c;
  return words;
}

bool Holds(BandKind kind, int32_t gain, int32_t q, double freq, double rate, const Expectation& e) {
  const double f = static_cast<float>(freq);
  const BandShape s = MeasureShape(kind, gain, q, f, f, rate);
  return Departures(kind, gain, s, f, e).empty();
}

double LimitWith(BandKind kind, int32_t gain, int32_t q, double rate, const Expectation& e) {
  double good = rate * kReferenceFraction;
  double bad = rate / 2.0;
  if (Holds(kind, gain, q, bad, rate, e)) return bad;
  if (!Holds(kind, gain, q, good, rate, e)) return 0.0;
  while (bad - good > rate * 1e-6) {
    const double mid = std::sqrt(good * bad);
    (Holds(kind, gain, q, mid, rate, e) ? good : bad) = mid;
  }
  return good;
}

// The place of the band designed at libraryHz, 0 where it has none.
double PlaceAt(BandKind kind, int32_t gain, int32_t q, double libraryHz, double rate) {
  const BandShape s = MeasureShape(kind, gain, q, libraryHz, libraryHz, rate);
  return s.designed ? s.placeHz : 0.0;
}

}  // namespace

size_t BandIndex(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return 0;
    case BandKind::kHighShelf: return 1;
    case BandKind::kPeak: break;
  }
  return 2;
}

BandShape MeasureShape(BandKind kind, int32_t gain, int32_t q, double libraryHz, double typedHz,
                       double rate) {
  BandShape s;
  const EqPtr eq = Designed(kind, gain, q, libraryHz, rate);
  if (!eq || gain == 0) return s;
  s.designed = true;
  const Directed f{eq.get(), gain > 0 ? 1.0 : -1.0};
  const double half = rate / 2.0;
  const double low = std::max(std::min(typedHz, half) / 256.0, rate * 1e-7);
  const int steps = static_cast<int>(std::ceil(std::log2(half / low) * kPointsPerOctave));
  std::vector<double> hz;
  for (int i = 0; i < steps; ++i) hz.push_back(low * std::pow(half / low, double(i) / steps));
  hz.push_back(half);
  if (typedHz < half) hz.push_back(typedHz);
  std::sort(hz.begin(), hz.end());
  std::vector<double> y;
  for (double x : hz) y.push_back(f(x));
  s.atTypedDb = f.sign * f(std::min(typedHz, half));

  Extreme(f, hz, y, &s.extremeHz, &s.extremeDb);
  s.extremeDb *= f.sign;
  const Directed inverse{eq.get(), -f.sign};
  std::vector<double> minus(y.size());
  std::transform(y.begin(), y.end(), minus.begin(), [](double v) { return -v; });
  double opposite = 0.0;
  Extreme(inverse, hz, minus, &s.oppositeHz, &opposite);
  if (opposite > 0.0) {
    s.oppositeDb = -f.sign * opposite;
  } else {
    s.oppositeHz = 0.0;
  }

  if (kind == BandKind::kPeak) {
    s.placeHz = s.extremeHz;
    return s;
  }
  // A low shelf holds half its gain from 0 Hz up to its half-gain point, a
  // high shelf from there up to half the rate: the crossing nearest that end.
  const double level = std::fabs(gain) / 2.0;
  if (kind == BandKind::kLowShelf) {
    for (size_t i = 0; i + 1 < hz.size(); ++i) {
      if (y[i] >= level && y[i + 1] < level) {
        s.placeHz = Crossing(f, hz[i], hz[i + 1], level);
        break;
      }
    }
  } else {
    for (size_t i = hz.size() - 1; i > 0; --i) {
      if (y[i] >= level && y[i - 1] < level) {
        s.placeHz = Crossing(f, hz[i - 1], hz[i], level);
        break;
      }
    }
  }
  return s;
}

std::string ShapeDeparture(BandKind kind, int32_t gain, int32_t q, double libraryHz,
                           double typedHz, double rate, FrequencyMeaning meaning) {
  const BandShape s = MeasureShape(kind, gain, q, libraryHz, typedHz, rate);
  return Departures(kind, gain, s, typedHz, Expected(kind, gain, q, meaning));
}

double ShapeLimitHz(BandKind kind, int32_t gain, int32_t q, double rate) {
  return LimitWith(kind, gain, q, rate, Expected(kind, gain, q, FrequencyMeaning::kDesign));
}

bool FrequencyForHeard(BandKind kind, int32_t gain, int32_t q, double heardHz, double rate,
                       float* libraryHz, double* highestHz) {
  // The place rises with the design frequency. The peak's extreme lies
  // below it; a shelf's half-gain point between 0.4 and 2.1 times it.
  double lo = kind == BandKind::kPeak ? heardHz : heardHz / 8.0;
  double hi = kind == BandKind::kPeak ? rate * 1e4 : rate / 2.0;
  if (kind != BandKind::kPeak && !Designed(kind, gain, q, hi, rate)) {
    // The highest frequency up to half the rate that the library designs.
    double good = rate * kReferenceFraction;
    while (hi - good > rate * 1e-7) {
      const double mid = 0.5 * (good + hi);
      (Designed(kind, gain, q, mid, rate) ? good : hi) = mid;
    }
    hi = good;
  }
  *highestHz = PlaceAt(kind, gain, q, static_cast<float>(hi), rate);
  if (!(*highestHz >= heardHz * (1.0 - kHeardTolerance))) return false;
  for (int i = 0; i < 200; ++i) {
    const double mid = std::sqrt(lo * hi);
    const float f = static_cast<float>(mid);
    const double place = PlaceAt(kind, gain, q, f, rate);
    *libraryHz = f;
    if (std::fabs(place / heardHz - 1.0) <= kHeardTolerance) return true;
    (place < heardHz ? lo : hi) = mid;
  }
  return std::fabs(PlaceAt(kind, gain, q, *libraryHz, rate) / heardHz - 1.0) <= 1e-3;
}

std::string SweepMoves(const EqSettings& eq) {
  std::string moved;
  std::string typed;
  for (BandKind kind : kAllBands) {
    const Band& band = eq.Get(kind);
    if (!band.given || band.gain == 0) continue;
    moved += (moved.empty() ? "" : ", ") + std::string(BandName(kind));
    typed += (typed.empty() ? "" : ", ") + FormatFrequency(band.freq);
  }
  const std::string sweep = "--sweep " + eq.sweep->text;
  if (moved.empty()) return sweep + " moves no band: every band given is at 0 dB";
  return sweep + " moves the " + moved + " from " + FormatFrequency(eq.sweep->from) + " to " +
         FormatFrequency(eq.sweep->to) + "; the frequencies typed (" + typed + ") are not used";
}

RealisedBands RealiseBands(const EqSettings& eq, uint32_t rate, int64_t totalFrames,
                           FrequencyMeaning meaning) {
  RealisedBands r;
  r.library = eq;
  const double R = rate;
  if (meaning == FrequencyMeaning::kHeard && eq.sweep) {
    throw UsageError("--heard: not with --sweep, which gives every band the one frequency it "
                     "moves to");
  }
  for (BandKind kind : kAllBands) {
    const Band& band = eq.Get(kind);
    if (!band.given) continue;
    std::string& label = r.labels[BandIndex(kind)];
    label = DescribeBand(kind, band);
    if (band.gain == 0) continue;
    const std::string what = std::string(BandOption(kind)) + " " + band.text;
    if (eq.sweep) {
      // Every block's own frequency, as the library will receive it.
      std::set<float> visited;
      const int64_t frames = totalFrames > 0 ? totalFrames : 1;
      for (int64_t position = 0; position < frames; position += kBlockFrames) {
        visited.insert(static_cast<float>(SweptFrequency(*eq.sweep, position, frames)));
      }
      const double limit = ShapeLimitHz(kind, band.gain, band.q, R);
      // The shape is lost above the limit and kept below it (the bands
      // degenerate as their frequency nears half the rate).
      const float worst = *visited.rbegin();
      if (worst <= limit) continue;
      const float first = *visited.upper_bound(static_cast<float>(limit));
      r.warnings.push_back(
          "--sweep " + eq.sweep->text + " moves " + what + " past where it keeps its shape at " +
          std::to_string(rate) + " Hz (up to " + Freq(std::floor(limit)) + "): from " +
          Freq(first) + " to " + Freq(worst) + "; at " + Freq(worst) + ": " +
          ShapeDeparture(kind, band.gain, band.q, worst, worst, R, FrequencyMeaning::kDesign));
      continue;
    }
    double typed = band.freq;
    double library = band.freq;
    if (meaning == FrequencyMeaning::kHeard) {
      float chosen = 0.0f;
      double highest = 0.0;
      const char* place = kind == BandKind::kPeak ? "extreme" : "half-gain point";
      if (!FrequencyForHeard(kind, band.gain, band.q, typed, R, &chosen, &highest)) {
        throw UsageError(what + " --heard: the " + BandName(kind) + "'s " + place +
                         " cannot reach " + Freq(typed) + " at a sample rate of " +
                         std::to_string(rate) + " Hz; the highest it reaches is " +
                         Freq(std::floor(highest)));
      }
      library = chosen;
      Band& moved = kind == BandKind::kLowShelf    ? r.library.lowShelf
                    : kind == BandKind::kHighShelf ? r.library.highShelf
                                                   : r.library.peak;
      moved.freq = chosen;
      r.notes.push_back(what + " --heard: designed at " + Hz(chosen) + ", its " + place + " at " +
                        Freq(typed));
      label += " heard (designed at " + Freq(chosen) + ")";
    }
    const std::string departs = ShapeDeparture(kind, band.gain, band.q, library, typed, R, meaning);
    if (departs.empty()) continue;
    const double limit = ShapeLimitHz(kind, band.gain, band.q, R);
    const BandShape s = MeasureShape(kind, band.gain, band.q, library, typed, R);
    label += ", extreme " + Db(s.extremeDb) + " at " + Freq(s.extremeHz);
    r.departures.push_back(typed);
    r.departures.push_back(s.extremeHz);
    r.warnings.push_back(what + (meaning == FrequencyMeaning::kHeard ? " --heard" : "") +
                         " does not keep its shape at " + std::to_string(rate) + " Hz: " +
                         departs + "; it keeps its shape up to " + Freq(std::floor(limit)) +
                         " at this rate");
  }
  return r;
}

}  // namespace trieq_cli
