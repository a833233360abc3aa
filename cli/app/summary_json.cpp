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
  // The peak of the finite samples; none when all are 0 or not finite.
  j["peak"] = w.peak;
  j["peak_dbfs"] = w.peak > 0.0 ? Json(20.0 * std::log10(w.peak)) : Json(nullptr);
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
