#include "app/summary_json.h"

#include <sndfile.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "audio/sample_formats.h"
#include "base/errors.h"

namespace trieq_cli {

namespace {

using Json = nlohmann::ordered_json;

Json FileFields(size_t index, const ProcessOptions& options, const std::string& out, int status) {
  Json j;
  j["index"] = index;
  j["input"] = options.in;
  j["output"] = out;
  j["status"] = status == kExitOk ? "ok" : "failed";
  j["exit_status"] = status;
  return j;
}

// The --type name of the output's samples; null for a subtype --type does
// not name.
Json SampleTypeName(int format) {
  for (const SampleType& t : SampleTypes()) {
    if (t.subtype == (format & SF_FORMAT_SUBMASK)) return t.name;
  }
  return nullptr;
}

Json Counts(const SampleStats& s) {
  Json j;
  j["nan"] = s.nan;
  j["infinite"] = s.infinite;
  return j;
}

// File names need not be UTF-8: bytes that are not become U+FFFD.
std::string Line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string SummaryJson(size_t index, const ProcessOptions& options, const ProcessSummary& s) {
  Json j = FileFields(index, options, s.outName.empty() ? options.out : s.outName, kExitOk);
  const SampleStats& w = s.written;
  j["seconds"] = s.seconds;
  j["channels"] = s.channels;
  j["sample_rate"] = s.sampleRate;
  j["format"] = DescribeFormat(s.outFormat);
  j["sample_type"] = SampleTypeName(s.outFormat);
  j["wav_if_under_4_gib"] = s.downgradeWhenSmall;
  j["dithered"] = s.dithered;
  j["input_sample_rate"] = s.inRate;
  // The peak of the finite samples as OUT holds them, and before the
  // conversion (what the clip advice is worked out from); none when all are
  // 0 or not finite.
  j["peak"] = s.writtenPeak;
  j["peak_dbfs"] = s.writtenPeak > 0.0 ? Json(20.0 * std::log10(s.writtenPeak)) : Json(nullptr);
  j["peak_before_clipping"] = w.peak;
  // Normalising (--norm, --loudness): the level the equalised stream
  // measured (dBFS or LUFS) and the gain it got; null without.
  const bool normalised = options.level != Level::kAsItIs;
  j["level_measured"] =
      normalised && std::isfinite(s.levelMeasured) ? Json(s.levelMeasured) : Json(nullptr);
  j["level_gain_db"] = normalised ? Json(s.levelGainDb) : Json(nullptr);
  j["notes"] = s.notes;
  j["clipped"] = s.clipped;
  j["non_finite_read"] = Counts(s.read);
  j["non_finite_written"] = Counts(w);
  j["input_warnings"] = s.inputWarnings;
  j["elapsed_seconds"] = s.elapsed;
  return Line(j);
}

std::string FailureJson(size_t index, const ProcessOptions& options, int status,
                        const std::string& message) {
  Json j = FileFields(index, options, options.out, status);
  j["message"] = message;
  return Line(j);
}

}  // namespace trieq_cli
