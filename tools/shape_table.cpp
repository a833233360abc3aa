// trieq_shape_table: up to which frequency each band keeps its shape, as
// trieq checks it (cli/equaliser/band_shape.h), at the common sample rates.
// Prints the table of docs/realised-response.md (Markdown) to standard
// output. Before printing, checks on a dense grid that every band keeps its
// shape below its limit and loses it above, which is what lets trieq check a
// sweep by its limit; exit status 1, naming the band, where that fails.
#include <cmath>
#include <cstdio>
#include <string>

#include "equaliser/band_shape.h"

namespace {

using trieq_cli::BandKind;
using trieq_cli::FrequencyMeaning;

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr int kGains[] = {1, 3, 6, 12, 24};
constexpr int kSharpness[] = {1, 2, 6, 18};

struct Row {
  BandKind kind;
  int gain;
  int q;
};

std::string Name(const Row& row) {
  char text[64];
  switch (row.kind) {
    case BandKind::kLowShelf: std::snprintf(text, sizeof text, "low shelf"); break;
    case BandKind::kHighShelf: std::snprintf(text, sizeof text, "high shelf"); break;
    case BandKind::kPeak: std::snprintf(text, sizeof text, "peak, sharpness %d", row.q); break;
  }
  return text;
}

// Every frequency of a log grid from R / 1000 to R / 2 keeps the shape
// below the limit and loses it above (a band of 1e-4 either side of the
// limit, where the bisection stopped, excepted); both signs of the gain.
bool OneSided(const Row& row, double rate) {
  const double limit = trieq_cli::ShapeLimitHz(row.kind, row.gain, row.q, rate);
  const int points = 400;
  for (int sign : {1, -1}) {
    for (int i = 0; i <= points; ++i) {
      const double f = rate * 1e-3 * std::pow(500.0, static_cast<double>(i) / points);
      if (std::fabs(f / limit - 1.0) < 1e-4) continue;
      const float library = static_cast<float>(f);
      const bool holds = trieq_cli::ShapeDeparture(row.kind, sign * row.gain, row.q, library,
                                                   library, rate, FrequencyMeaning::kDesign)
                             .empty();
      if (holds != (f < limit)) {
        std::fprintf(stderr, "trieq_shape_table: %s %+d dB %s its shape at %.1f Hz, %s its limit "
                     "%.1f Hz (rate %.0f Hz)\n", Name(row).c_str(), sign * row.gain,
                     holds ? "keeps" : "loses", f, f < limit ? "below" : "above", limit, rate);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  std::printf("| band | gain | × sample rate |");
  for (double rate : kRates) std::printf(" at %.0f Hz |", rate);
  std::printf("\n|---|---|---|");
  for (double rate : kRates) {
    (void)rate;
    std::printf("---|");
  }
  std::printf("\n");
  for (BandKind kind : {BandKind::kLowShelf, BandKind::kHighShelf, BandKind::kPeak}) {
    for (int q : kSharpness) {
      if (kind != BandKind::kPeak && q != kSharpness[0]) continue;
      for (int gain : kGains) {
        const Row row{kind, gain, q};
        if (!OneSided(row, 48000.0)) return 1;
        const double fraction = trieq_cli::ShapeLimitHz(kind, gain, q, 48000.0) / 48000.0;
        std::printf("| %s | ±%d dB | %.4f |", Name(row).c_str(), gain, fraction);
        for (double rate : kRates) {
          const double limit = trieq_cli::ShapeLimitHz(kind, gain, q, rate);
          if (limit >= rate / 2.0) {
            std::printf(" all |");
          } else {
            std::printf(" %.0f Hz |", std::floor(limit));
          }
        }
        std::printf("\n");
      }
    }
  }
  return 0;
}
