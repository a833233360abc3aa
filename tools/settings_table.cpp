// trieq_settings_table [RATE]: what the band settings mean in the usual
// terms, measured through the library at RATE Hz (default 48000). Prints the
// tables of docs/numerics.md, "What the settings mean" (Markdown), to standard
// output; exit status 1 if a measurement fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "band_response.h"

namespace {

using namespace trieq_tools;

constexpr float kPeakFreq = 1000.0f;
constexpr int kHalfGainColumns[] = {3, 6, 12};
// The 3 dB-below-the-top width is the same for every gain from 4 dB up; it
// is measured at this one.
constexpr int kTopWidthGain = 12;

struct ShelfGroup {
  BandKind kind;
  float freq;
  const char* name;
};
constexpr ShelfGroup kShelves[] = {
    {BandKind::kLowShelf, 100.0f, "low shelf"},
    {BandKind::kHighShelf, 1000.0f, "high shelf"},
    {BandKind::kHighShelf, 8000.0f, "high shelf"},
};
constexpr int kShelfGains[] = {1, 3, 4, 6, 12, 24};

bool Measured(BandResponse* r, const BandSetting& band, uint32_t rate) {
  if (r->Measure(band, rate)) return true;
  std::fprintf(stderr, "trieq_settings_table: the run for a band at %g Hz, %d dB did not complete\n",
               static_cast<double>(band.freq), band.gainDb);
  return false;
}

bool Bell(int gain, int sharpness, BellEdge edge, uint32_t rate, BellWidth* w) {
  BandSetting band;
  band.kind = BandKind::kPeak;
  band.freq = kPeakFreq;
  band.gainDb = gain;
  band.sharpness = sharpness;
  BandResponse r;
  if (!Measured(&r, band, rate)) return false;
  if (MeasureBell(r, edge, w)) return true;
  std::fprintf(stderr, "trieq_settings_table: no edges for the peak at %d dB, sharpness %d\n", gain,
               sharpness);
  return false;
}

std::string Frequency(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f Hz", hz);
  return text;
}

bool PeakTable(uint32_t rate) {
  BellWidth top;
  if (!Bell(6, 2, BellEdge::kHalfGain, rate, &top)) return false;
  std::printf("The peak at %.0f Hz, sample rate %u Hz: its top is the set gain, at %.2f Hz.\n\n",
              static_cast<double>(kPeakFreq), rate, top.centreHz);
  std::printf("| sharpness | 3 dB below the top (±4 to ±24 dB): Q | octaves |");
  for (int g : kHalfGainColumns) std::printf(" half gain, ±%d dB: Q | octaves |", g);
  std::printf("\n|---|---|---|");
  for (int g : kHalfGainColumns) {
    (void)g;
    std::printf("---|---|");
  }
  std::printf("\n");
  for (int q = 1; q <= 18; ++q) {
    BellWidth w;
    if (!Bell(kTopWidthGain, q, BellEdge::kThreeDbFromTop, rate, &w)) return false;
    std::printf("| %d | %.2f | %.3f |", q, w.Q(), w.Octaves());
    for (int g : kHalfGainColumns) {
      if (!Bell(g, q, BellEdge::kHalfGain, rate, &w)) return false;
      std::printf(" %.2f | %.3f |", w.Q(), w.Octaves());
    }
    std::printf("\n");
  }
  return true;
}

std::string Shoot(double db, double hz, double freq) {
  if (db < 0.005) return "- | -";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f dB | %.2f", db, hz / freq);
  return text;
}

bool ShelfTable(uint32_t rate) {
  std::printf("The shelves, sample rate %u Hz:\n\n", rate);
  std::printf(
      "| band | gain | half gain at | × frequency | overshoot | at × frequency | dip past 0 dB | "
      "at × frequency |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const ShelfGroup& group : kShelves) {
    for (int g : kShelfGains) {
      BandSetting band;
      band.kind = group.kind;
      band.freq = group.freq;
      band.gainDb = g;
      BandResponse r;
      if (!Measured(&r, band, rate)) return false;
      const ShelfTransition t = MeasureShelf(r, group.kind);
      if (t.halfCrossings != 1) {
        std::fprintf(stderr, "trieq_settings_table: %s %g Hz %+d dB crosses half its gain %d times\n",
                     group.name, static_cast<double>(group.freq), g, t.halfCrossings);
        return false;
      }
      std::printf("| %s %g Hz | ±%d dB | %s | %.2f | %s | %s |\n", group.name,
                  static_cast<double>(group.freq), g, Frequency(t.halfHz).c_str(),
                  t.halfHz / group.freq, Shoot(t.overshootDb, t.overshootHz, group.freq).c_str(),
                  Shoot(t.undershootDb, t.undershootHz, group.freq).c_str());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rate = 48000;
  if (argc == 2) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[1], &end, 10);
    rate = *end == '\0' && value >= 8000 && value <= 768000 ? static_cast<uint32_t>(value) : 0;
  }
  if (argc > 2 || rate == 0) {
    std::fprintf(stderr, "usage: trieq_settings_table [RATE]   (RATE in Hz, 8000 to 768000)\n");
    return 1;
  }
  if (!PeakTable(rate)) return 1;
  std::printf("\n");
  if (!ShelfTable(rate)) return 1;
  return 0;
}
