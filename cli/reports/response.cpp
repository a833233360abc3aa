#include "reports/response.h"

#include <algorithm>
#include <cmath>

#include "equaliser/equaliser_host.h"
#include "hostkit/impulse.h"

namespace trieq_cli {

using trieq_hostkit::MagnitudeDb;

Response MeasureResponse(const EqSettings& eq, uint32_t sampleRate, int points,
                         const std::vector<double>& extra) {
  Response r;
  r.sampleRate = sampleRate;
  const double low = 10.0;
  const double high = sampleRate / 2.0;
  for (int i = 0; i < points; ++i) {
    const double t = points > 1 ? static_cast<double>(i) / (points - 1) : 0.0;
    r.frequencies.push_back(i == points - 1 ? high : low * std::pow(high / low, t));
  }
  r.frequencies.insert(r.frequencies.end(), extra.begin(), extra.end());
  std::sort(r.frequencies.begin(), r.frequencies.end());
  r.frequencies.erase(std::unique(r.frequencies.begin(), r.frequencies.end()),
                      r.frequencies.end());

  auto curveOf = [&](const EqSettings& use, const std::string& label, bool total) {
    const std::vector<float> h = ImpulseResponse(use, sampleRate);
    ResponseCurve curve;
    curve.label = label;
    curve.total = total;
    for (double f : r.frequencies) curve.db.push_back(MagnitudeDb(h, f, sampleRate));
    return curve;
  };

  EqSettings all;
  all.lowShelf = eq.lowShelf;
  all.highShelf = eq.highShelf;
  all.peak = eq.peak;
  ResponseCurve total;
  total.label = "total";
  total.total = true;
  total.db.assign(r.frequencies.size(), 0.0);
  for (BandKind kind : kAllBands) {
    const Band& band = eq.Get(kind);
    if (!band.given) continue;
    EqSettings only;
    switch (kind) {
      case BandKind::kLowShelf: only.lowShelf = band; break;
      case BandKind::kHighShelf: only.highShelf = band; break;
      case BandKind::kPeak: only.peak = band; break;
    }
    r.curves.push_back(curveOf(only, DescribeBand(kind, band), false));
    r.curves.back().band = kind;
    for (size_t i = 0; i < total.db.size(); ++i) total.db[i] += r.curves.back().db[i];
  }
  const ResponseCurve whole = curveOf(all, "all bands in one run", true);
  for (size_t i = 0; i < total.db.size(); ++i) {
    const double d = std::fabs(whole.db[i] - total.db[i]);
    if (d > r.wholeRunDeviationDb) {
      r.wholeRunDeviationDb = d;
      r.wholeRunDeviationHz = r.frequencies[i];
    }
  }
  r.curves.push_back(total);
  return r;
}

}  // namespace trieq_cli
