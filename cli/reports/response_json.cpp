#include "reports/response_json.h"

#include <nlohmann/json.hpp>

namespace trieq_cli {

namespace {

const char* BandKey(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return "low_shelf";
    case BandKind::kHighShelf: return "high_shelf";
    case BandKind::kPeak: break;
  }
  return "peak";
}

}  // namespace

std::string ResponseJson(const EqSettings& eq, const Response& r) {
  nlohmann::ordered_json bands = nlohmann::ordered_json::array();
  nlohmann::ordered_json total = nlohmann::ordered_json::array();
  for (const ResponseCurve& c : r.curves) {
    if (c.total) {
      total = c.db;
      continue;
    }
    const Band& band = eq.Get(c.band);
    nlohmann::ordered_json b;
    b["band"] = BandKey(c.band);
    b["label"] = c.label;
    b["frequency_hz"] = static_cast<double>(band.freq);
    b["gain_db"] = band.gain;
    if (c.band == BandKind::kPeak) b["q"] = band.q;
    b["db"] = c.db;
    bands.push_back(std::move(b));
  }
  nlohmann::ordered_json j;
  j["sample_rate"] = r.sampleRate;
  j["frequencies_hz"] = r.frequencies;
  j["bands"] = std::move(bands);
  j["total_db"] = std::move(total);
  j["whole_run_deviation_db"] = r.wholeRunDeviationDb;
  j["whole_run_deviation_hz"] = r.wholeRunDeviationHz;
  // Labels are ASCII; the replacement only guards the dump, which would
  // otherwise throw on bytes that are not UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace trieq_cli
