#include "app/summary.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/rate_and_level.h"
#include "audio/sample_formats.h"
#include "base/messages.h"

namespace trieq_cli {

namespace {

std::string ChannelWord(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// "1 NaN and 2 infinite samples"
std::string CountNonFinite(const SampleStats& s) {
  std::string text;
  if (s.nan > 0) text = std::to_string(s.nan) + " NaN";
  if (s.infinite > 0) text += (text.empty() ? "" : " and ") + std::to_string(s.infinite) + " infinite";
  return text + (s.NonFinite() == 1 ? " sample" : " samples");
}

// "the first at 0.500 s (frame 22050) in channel 1"
std::string FirstNonFinite(const SampleStats& s, int rate) {
  return "the first at " + Seconds(s.firstFrame, rate) + " (frame " + std::to_string(s.firstFrame) +
         ") in channel " + std::to_string(s.firstChannel + 1);
}

}  // namespace

std::string Seconds(int64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
  return text;
}

void PrintSummary(const ProcessOptions& options, const ProcessSummary& s) {
  const SampleStats& w = s.written;
  // The peak is that of the finite samples; a NaN or an infinity has none.
  // The summary gives the file's own (after the dither, the rounding and the
  // clipping); the clip warning the one the samples would have had.
  auto describePeak = [&w](double value) {
    char text[48];
    if (value > 0.0) {
      std::snprintf(text, sizeof text, "%+.2f dBFS", 20.0 * std::log10(value));
    } else {
      std::snprintf(text, sizeof text, w.NonFinite() > 0 ? "0" : "silent");
    }
    return std::string(text);
  };
  const std::string filePeak = describePeak(s.writtenPeak);
  const std::string peakText = describePeak(w.peak);
  const char* peak = peakText.c_str();
  std::string nonFinite;
  if (s.read.NonFinite() > 0 || w.NonFinite() > 0) {
    nonFinite = ", non-finite samples: " + std::to_string(s.read.NonFinite()) + " read, " +
                std::to_string(w.NonFinite()) + " written";
  }
  const std::string inName = OneLine(options.in == "-" ? "standard input" : options.in);
  const std::string outName = OneLine(s.outName.empty() ? options.out : s.outName);
  for (const std::string& remark : s.inputWarnings) {
    std::fprintf(stderr, "trieq: warning: %s: %s\n", inName.c_str(), OneLine(remark).c_str());
  }
  if (!options.quiet) {
    for (const std::string& note : s.notes) {
      std::fprintf(stderr, "trieq: note: %s\n", OneLine(note).c_str());
    }
  }
  if (options.level != Level::kAsItIs) {
    const std::string figures = LevelFigures(options, s);
    if (!std::isfinite(s.levelMeasured)) {
      std::fprintf(stderr, "trieq: warning: %s: %s\n", outName.c_str(), figures.c_str());
    } else if (!options.quiet) {
      std::fprintf(stderr, "%s: %s\n", outName.c_str(), figures.c_str());
    }
  }
  if (!options.quiet) {
    const std::string format =
        DescribeFormat(s.outFormat) + (s.downgradeWhenSmall ? " (a WAV if under 4 GiB)" : "");
    std::fprintf(stderr, "%s: %.3f s %s %d Hz, %s%s, peak %s%s, %lld clipped %s%s, %.2f s\n",
                 outName.c_str(), s.seconds, ChannelWord(s.channels).c_str(), s.sampleRate,
                 format.c_str(), s.dithered ? " with TPDF dither" : "", filePeak.c_str(),
                 nonFinite.empty() ? "" : " of the finite samples", s.clipped,
                 s.clipped == 1 ? "sample" : "samples", nonFinite.c_str(),
                 s.elapsed);
  }
  if (!nonFinite.empty()) {
    std::string text = "trieq: warning: ";
    if (s.read.NonFinite() > 0) {
      text += inName + " holds " + CountNonFinite(s.read) + ", " +
              FirstNonFinite(s.read, s.sampleRate) + "; ";
    }
    text += outName + " got " +
            (w.NonFinite() > 0 ? CountNonFinite(w) + ", " + FirstNonFinite(w, s.sampleRate)
                               : "none");
    if (w.NonFinite() > s.read.NonFinite()) {
      text += " (a filter that takes a NaN or an infinity keeps it in its memory, so the rest "
              "of that channel is NaN)";
    }
    if (!s.floatOutput && w.NonFinite() > 0) {
      text += "; integer samples hold NaN as 0 and infinities as full scale";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  if (s.clipped > 0) {
    // The gain that brings the peak below full scale by at least 0.005 dB
    // (room for the rounding and the dither's step), up to the next 0.1 dB.
    const double over = w.peak > 0.0 ? 20.0 * std::log10(w.peak) : 0.0;
    const double lower = std::max(0.1, std::ceil((over + 0.005) * 10.0) / 10.0);
    // Only what OUT's container takes is offered.
    const bool floatFits = ContainerHolds(s.outFormat, SF_FORMAT_FLOAT, s.channels);
    std::fprintf(stderr,
                 "trieq: warning: %lld %s clipped at full scale (peak before clipping %s); lower "
                 "the gains%s use --gain -%.1f%s\n",
                 s.clipped, s.clipped == 1 ? "sample" : "samples", peak, floatFits ? "," : " or",
                 lower, floatFits ? " or write --type float" : "");
  } else if (s.floatOutput && w.peak > 1.0) {
    std::fprintf(stderr,
                 "trieq: warning: peak %s is above full scale; kept in the float output, but it "
                 "will clip when converted to integers\n",
                 peak);
  }
}

}  // namespace trieq_cli
