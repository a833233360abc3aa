#include "app/rate_and_level.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/sample_formats.h"
#include "base/errors.h"
#include "equaliser/option_parsing.h"
#include "trieq/filter_job.h"

namespace trieq_cli {

namespace {

// A number with an optional unit after it, from `lowest` to `highest`.
double ParseLevel(const std::string& option, const std::string& text, const char* unit,
                  double lowest, double highest, const std::string& accepted) {
  std::string number = text;
  const std::string tail(unit);
  if (number.size() > tail.size() &&
      number.compare(number.size() - tail.size(), tail.size(), tail) == 0) {
    number.resize(number.size() - tail.size());
  }
  char* end = nullptr;
  const double v = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
  if (number.empty() || *end != '\0' || std::isnan(v)) {
    throw UsageError(option + " " + text + ": '" + text + "' is not a number; " + accepted);
  }
  if (!(v >= lowest && v <= highest)) {
    throw UsageError(option + " " + text + ": out of range; " + accepted);
  }
  return v;
}

std::string Decibels(const char* format, double v) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

double ParsePeakTarget(const std::string& text) {
  if (text.empty()) return kDefaultPeakTarget;
  return ParseLevel("--norm", text, "dBFS", -100.0, 0.0,
                    "accepted: a peak in dBFS from -100 to 0 (-1, -0.5dBFS), or --norm alone "
                    "after the files for -1");
}

double ParseLoudnessTarget(const std::string& text) {
  return ParseLevel("--loudness", text, "LUFS", -70.0, 0.0,
                    "accepted: a loudness in LUFS from -70 to 0 (-23, -16LUFS)");
}

bool OpusTakesRate(int rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

int ChooseRunRate(const ProcessOptions& options, int inRate, int format,
                  const std::string& outName, std::string* note) {
  const bool opus = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
  if (options.rate > 0) {
    if (opus && !OpusTakesRate(options.rate)) {
      throw UsageError("--rate " + std::to_string(options.rate) + ": " + outName +
                       " is Opus, which holds 8000, 12000, 16000, 24000 or 48000 Hz");
    }
    return options.rate;
  }
  if (opus && !OpusTakesRate(inRate)) {
    *note = outName + ": Opus holds 8, 12, 16, 24 or 48 kHz; resampled from " +
            std::to_string(inRate) + " Hz to 48000 Hz before the equaliser";
    return 48000;
  }
  return inRate;
}

double LevelGain(const ProcessOptions& options, const LevelMeter& meter, double* measured) {
  if (options.level == Level::kPeak) {
    const double peak = meter.Stats().peak;
    *measured = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    return peak > 0.0 ? GainFactor(options.levelTarget) / peak : 1.0;
  }
  *measured = meter.Loudness();
  return std::isfinite(*measured) ? GainFactor(options.levelTarget - *measured) : 1.0;
}

void WriteKeptStream(FloatSpool& spool, OutputFile& out, double gain, const std::string& outName) {
  if (!spool.Rewind()) {
    throw RunError(outName + ": keeping the equalised stream failed: " + spool.Error() +
                   "; not written");
  }
  out.SetGain(gain);
  std::vector<float> block;
  block.resize(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(spool.Channels()));
  const int64_t frames = kBlockFrames;
  for (;;) {
    const int64_t got = spool.Read(block.data(), frames);
    if (got < 0) {
      throw RunError(outName + ": reading back the equalised stream failed: " + spool.Error() +
                     "; not written");
    }
    if (got == 0) return;
    if (out.Write(block.data(), got) != got) {
      const std::string why = out.Error();
      throw RunError(outName + ": writing failed" + (why.empty() ? "" : ": " + why) +
                     (out.Sent() ? "; incomplete: it received part of the stream"
                                 : "; not written"));
    }
    if (got < frames) return;
  }
}

std::string LevelFigures(const ProcessOptions& options, const ProcessSummary& s) {
  const bool peak = options.level == Level::kPeak;
  const char* unit = peak ? "dBFS" : "LUFS";
  if (!std::isfinite(s.levelMeasured)) {
    return peak ? "the equalised stream is silent: not normalised"
                : "the equalised stream has no loudness to measure (no 400 ms above -70 LUFS): "
                  "not normalised";
  }
  return std::string("normalised to ") + Decibels(peak ? "%.2f" : "%.1f", options.levelTarget) +
         " " + unit + (peak ? " peak" : "") + ": gain " +
         Decibels("%+.2f", s.levelGainDb) + " dB (equalised " +
         Decibels(peak ? "%+.2f" : "%.1f", s.levelMeasured) + " " + unit + ")";
}

}  // namespace trieq_cli
