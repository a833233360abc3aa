#include "band_response.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hostkit/impulse.h"

namespace trieq_tools {

namespace {
constexpr double kTailLimit = 1e-10;       // of the largest sample
constexpr int32_t kLongest = 1 << 22;      // frames
constexpr double kShootFloorDb = 1e-3;     // smaller over- and undershoots are noise

// Frequencies from lo to hi spaced evenly on a log axis, both included.
std::vector<double> LogGrid(double lo, double hi, int points) {
  std::vector<double> grid;
  for (int i = 0; i < points; ++i) {
    grid.push_back(i == points - 1 ? hi : lo * std::pow(hi / lo, static_cast<double>(i) / (points - 1)));
  }
  return grid;
}

// The grid point where f is largest, and the interval of its neighbours.
template <typename F>
void Bracket(const std::vector<double>& grid, F f, double* lo, double* hi, double* best) {
  size_t at = 0;
  double top = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < grid.size(); ++i) {
    const double v = f(grid[i]);
    if (v > top) {
      top = v;
      at = i;
    }
  }
  *lo = grid[at == 0 ? 0 : at - 1];
  *hi = grid[std::min(at + 1, grid.size() - 1)];
  *best = top;
}

}  // namespace

bool BandResponse::Measure(const BandSetting& band, uint32_t sampleRate) {
  sampleRate_ = sampleRate;
  trieq_hostkit::BandSetting setting{band.freq, band.gainDb, band.sharpness};
  trieq_hostkit::ImpulseLimits limits;
  limits.tailLimit = kTailLimit;
  limits.maxLength = kLongest;
  trieq_hostkit::ImpulseResponse response =
      trieq_hostkit::MeasureImpulse(trieq_hostkit::Bands::Only(band.kind, setting), sampleRate, limits);
  impulse_ = std::move(response.h);
  if (response.status == trieq_hostkit::ImpulseStatus::kDiedAway) return true;
  impulse_.clear();
  return false;
}

double BandResponse::Db(double hz) const {
  return trieq_hostkit::MagnitudeDb(impulse_, hz, static_cast<double>(sampleRate_));
}

double Crossing(const BandResponse& r, double lo, double hi, double levelDb) {
  const bool loAbove = r.Db(lo) > levelDb;
  if (loAbove == (r.Db(hi) > levelDb)) return std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 200 && hi / lo - 1.0 > 1e-13; ++i) {
    const double mid = std::sqrt(lo * hi);
    if ((r.Db(mid) > levelDb) == loAbove) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::sqrt(lo * hi);
}

double Extreme(const BandResponse& r, double lo, double hi, int sign) {
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = std::log(lo);
  double b = std::log(hi);
  double c = b - ratio * (b - a);
  double d = a + ratio * (b - a);
  double fc = sign * r.Db(std::exp(c));
  double fd = sign * r.Db(std::exp(d));
  for (int i = 0; i < 200 && b - a > 1e-13; ++i) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = sign * r.Db(std::exp(c));
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = sign * r.Db(std::exp(d));
    }
  }
  return std::exp((a + b) / 2.0);
}

double BellWidth::Octaves() const { return std::log2(highHz / lowHz); }

double BellWidth::Q() const { return std::sqrt(lowHz * highHz) / (highHz - lowHz); }

bool MeasureBell(const BandResponse& r, BellEdge edge, BellWidth* width) {
  const double nyquist = r.sampleRate() / 2.0;
  const std::vector<double> grid = LogGrid(1.0, nyquist, 800);
  double lo = 0.0;
  double hi = 0.0;
  double largest = 0.0;
  Bracket(grid, [&](double hz) { return std::fabs(r.Db(hz)); }, &lo, &hi, &largest);
  const double mid = std::sqrt(lo * hi);
  const int sign = r.Db(mid) >= 0.0 ? 1 : -1;
  BellWidth w;
  w.centreHz = Extreme(r, lo, hi, sign);
  w.centreDb = r.Db(w.centreHz);
  const double threeDb = 10.0 * std::log10(2.0);
  double level = 0.0;
  if (edge == BellEdge::kHalfGain) {
    level = w.centreDb / 2.0;
  } else {
    if (std::fabs(w.centreDb) <= threeDb) return false;
    level = w.centreDb - sign * threeDb;
  }
  w.lowHz = Crossing(r, 1.0, w.centreHz, level);
  w.highHz = Crossing(r, w.centreHz, nyquist, level);
  if (!std::isfinite(w.lowHz) || !std::isfinite(w.highHz)) return false;
  *width = w;
  return true;
}

ShelfTransition MeasureShelf(const BandResponse& r, BandKind kind) {
  const double nyquist = r.sampleRate() / 2.0;
  const std::vector<double> grid = LogGrid(1.0, nyquist, 2000);
  ShelfTransition t;
  t.plateauDb = r.Db(kind == BandKind::kLowShelf ? 0.0 : nyquist);
  const int sign = t.plateauDb >= 0.0 ? 1 : -1;

  double lo = 0.0;
  double hi = 0.0;
  double best = 0.0;
  // Beyond the plateau, away from 0 dB.
  Bracket(grid, [&](double hz) { return sign * (r.Db(hz) - t.plateauDb); }, &lo, &hi, &best);
  if (best > kShootFloorDb) {
    t.overshootHz = Extreme(r, lo, hi, sign);
    t.overshootDb = sign * (r.Db(t.overshootHz) - t.plateauDb);
  }
  // Beyond 0 dB, away from the plateau.
  Bracket(grid, [&](double hz) { return -sign * r.Db(hz); }, &lo, &hi, &best);
  if (best > kShootFloorDb) {
    t.undershootHz = Extreme(r, lo, hi, -sign);
    t.undershootDb = -sign * r.Db(t.undershootHz);
  }

  const double half = t.plateauDb / 2.0;
  for (size_t i = 1; i < grid.size(); ++i) {
    if ((r.Db(grid[i - 1]) > half) != (r.Db(grid[i]) > half)) {
      if (t.halfCrossings == 0) t.halfHz = Crossing(r, grid[i - 1], grid[i], half);
      ++t.halfCrossings;
    }
  }
  return t;
}

}  // namespace trieq_tools
