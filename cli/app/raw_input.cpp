#include "app/raw_input.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "audio/sample_formats.h"
#include "base/errors.h"
#include "equaliser/option_parsing.h"

namespace trieq_cli {

namespace {

// The most channels libsndfile reads from one file.
constexpr int kMaxChannels = 1024;

int ParseChannels(const std::string& text) {
  const std::string accepted = "; accepted: a whole number from 1 to " +
                               std::to_string(kMaxChannels);
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') {
    throw UsageError("--in-channels " + text + ": not a whole number" + accepted);
  }
  if (v < 1 || v > kMaxChannels) throw UsageError("--in-channels " + text + ": out of range" + accepted);
  return static_cast<int>(v);
}

int ParseInRate(const std::string& text) {
  const std::string accepted = "; accepted: a whole number of Hz from " +
                               std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) +
                               " (48000, 44.1k)";
  double hz = 0.0;
  try {
    hz = ParseFrequency(text, "--in-rate " + text);
  } catch (const UsageError&) {
    throw UsageError("--in-rate " + text + ": not a number of Hz" + accepted);
  }
  if (hz != std::floor(hz)) throw UsageError("--in-rate " + text + ": not a whole number of Hz" + accepted);
  if (hz < kMinRate || hz > kMaxRate) throw UsageError("--in-rate " + text + ": out of range" + accepted);
  return static_cast<int>(hz);
}

// A sample type libsndfile reads without a header.
int ParseRawType(const std::string& text, int channels) {
  int subtype = 0;
  try {
    subtype = ParseSampleType(text);
  } catch (const UsageError&) {
    throw UsageError("--in-type " + text + ": unknown sample type; accepted: " + SampleTypeNames());
  }
  SF_INFO probe{};
  probe.samplerate = 48000;
  probe.channels = channels;
  probe.format = SF_FORMAT_RAW | subtype;
  if (sf_format_check(&probe) == 0) {
    throw UsageError("--in-type " + text + ": raw samples cannot be " + text +
                     "; accepted: pcm8, u8, pcm16, pcm24, pcm32, float, double, ulaw, alaw and "
                     "the other types libsndfile reads without a header");
  }
  return subtype;
}

}  // namespace

RawFormat ParseRawInput(const RawInputArgs& args) {
  if (args.format.empty()) {
    const char* given = !args.rate.empty()       ? "--in-rate"
                        : !args.channels.empty() ? "--in-channels"
                        : !args.type.empty()     ? "--in-type"
                                                 : nullptr;
    if (given != nullptr) {
      throw UsageError(std::string(given) + " describes raw input: add --in-format raw");
    }
    return RawFormat();
  }
  if (args.format != "raw") {
    throw UsageError("--in-format " + args.format + ": unknown; accepted: raw (every other "
                     "format is read from its own header)");
  }
  std::string missing;
  for (const auto& option : {std::make_pair(&args.rate, "--in-rate"),
                             std::make_pair(&args.channels, "--in-channels"),
                             std::make_pair(&args.type, "--in-type")}) {
    if (option.first->empty()) missing += std::string(missing.empty() ? "" : ", ") + option.second;
  }
  if (!missing.empty()) {
    throw UsageError("--in-format raw needs --in-rate, --in-channels and --in-type; missing: " +
                     missing);
  }
  RawFormat raw;
  raw.rate = ParseInRate(args.rate);
  raw.channels = ParseChannels(args.channels);
  raw.subtype = ParseRawType(args.type, raw.channels);
  return raw;
}

}  // namespace trieq_cli
