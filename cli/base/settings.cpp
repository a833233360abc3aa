#include "base/settings.h"

#include <cstdio>

namespace trieq_cli {

const Band& EqSettings::Get(BandKind kind) const {
  switch (kind) {
    case BandKind::kLowShelf: return lowShelf;
    case BandKind::kHighShelf: return highShelf;
    case BandKind::kPeak: break;
  }
  return peak;
}

const char* BandName(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return "low shelf";
    case BandKind::kHighShelf: return "high shelf";
    case BandKind::kPeak: break;
  }
  return "peak";
}

const char* BandOption(BandKind kind) {
  switch (kind) {
    case BandKind::kLowShelf: return "--low-shelf";
    case BandKind::kHighShelf: return "--high-shelf";
    case BandKind::kPeak: break;
  }
  return "--peak";
}

std::string FormatGain(int32_t gain) {
  char text[32];
  std::snprintf(text, sizeof text, "%+d dB", gain);
  return text;
}

std::string FormatFrequency(double hz) {
  char text[64];
  if (hz >= 1000.0) {
    std::snprintf(text, sizeof text, "%g kHz", hz / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%g Hz", hz);
  }
  return text;
}

std::string DescribeBand(BandKind kind, const Band& band) {
  std::string text = std::string(BandName(kind)) + " " + FormatFrequency(band.freq) + " " +
                     FormatGain(band.gain);
  if (kind == BandKind::kPeak) text += " q " + std::to_string(band.q);
  return text;
}

std::string Hz(double hz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g Hz", hz);
  return text;
}

}  // namespace trieq_cli
