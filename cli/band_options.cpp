#include "band_options.h"

#include "option_parsing.h"

namespace trieq_cli {

void AddBandOptions(CLI::App& command, BandArgs& args) {
  command.add_option("--low-shelf", args.lowShelf,
                     "Low shelf FREQ:GAIN, e.g. 100:6 (frequency in Hz, k suffix allowed; gain in "
                     "whole dB, -24 to 24; 0 leaves the band off)")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  command.add_option("--high-shelf", args.highShelf, "High shelf FREQ:GAIN, e.g. 8k:-3")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  command.add_option("--peak", args.peak,
                     "Peak FREQ:GAIN:Q, e.g. 1k:-4:2 (Q the sharpness, a whole number 1 to 18)")
      ->type_name("FREQ:GAIN:Q")
      ->group("Bands");
}

EqSettings ParseBands(const BandArgs& args) {
  EqSettings eq;
  if (!args.lowShelf.empty()) eq.lowShelf = ParseBand(BandKind::kLowShelf, args.lowShelf);
  if (!args.highShelf.empty()) eq.highShelf = ParseBand(BandKind::kHighShelf, args.highShelf);
  if (!args.peak.empty()) eq.peak = ParseBand(BandKind::kPeak, args.peak);
  return eq;
}

}  // namespace trieq_cli
