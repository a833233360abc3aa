#include "equaliser/band_options.h"

#include <cstdio>

#include "base/errors.h"
#include "base/messages.h"
#include "equaliser/option_parsing.h"

namespace trieq_cli {

void AddBandOptions(CLI::App& command, BandArgs& args) {
  command.add_option("--low-shelf", args.lowShelf,
                     "Low shelf FREQ:GAIN, e.g. 100:6 (frequency in Hz, k suffix allowed; gain in "
                     "whole dB, -24 to 24; 0 leaves the band off). Full gain near 0.8 x FREQ, half "
                     "of it (in dB) at 1.6 to 2 x FREQ")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  command.add_option("--high-shelf", args.highShelf, "High shelf FREQ:GAIN, e.g. 8k:-3. Full gain near 1.43 x FREQ; from 4 dB up, "
                     "3 dB short of it at FREQ")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  command.add_option("--peak", args.peak,
                     "Peak FREQ:GAIN:Q, e.g. 1k:-4:2 (Q the sharpness, a whole number 1 to 18). "
                     "Width 3 dB below the top: Q 1.42 (1 octave) at 1, 2.46 at 2, 18.6 at 18; "
                     "see 'man trieq'")
      ->type_name("FREQ:GAIN:Q")
      ->group("Bands");
  command.add_flag("--heard", args.heard,
                   "Read each band's FREQ as where it is heard: the peak's extreme, a shelf's "
                   "half-gain point; trieq says which design frequency puts it there")
      ->group("Bands");
  command.add_flag("--strict", args.strict,
                   "Refuse a band that does not keep its shape at the sample rate (a shelf that "
                   "turns into a peak or notch, a peak whose extreme lies more than 2 % from "
                   "FREQ) instead of warning")
      ->group("Bands");
}

EqSettings ParseBands(const BandArgs& args) {
  EqSettings eq;
  if (!args.lowShelf.empty()) eq.lowShelf = ParseBand(BandKind::kLowShelf, args.lowShelf);
  if (!args.highShelf.empty()) eq.highShelf = ParseBand(BandKind::kHighShelf, args.highShelf);
  if (!args.peak.empty()) eq.peak = ParseBand(BandKind::kPeak, args.peak);
  return eq;
}

FrequencyMeaning MeaningOf(const BandArgs& args) {
  return args.heard ? FrequencyMeaning::kHeard : FrequencyMeaning::kDesign;
}

void ReportRealised(const RealisedBands& realised, bool strict, bool quiet) {
  if (strict && !realised.warnings.empty()) {
    throw UsageError(realised.warnings.front() + "; --strict refuses it");
  }
  if (!quiet) {
    for (const std::string& note : realised.notes) {
      std::fprintf(stderr, "trieq: note: %s\n", OneLine(note).c_str());
    }
  }
  for (const std::string& warning : realised.warnings) {
    std::fprintf(stderr, "trieq: warning: %s\n", OneLine(warning).c_str());
  }
}

}  // namespace trieq_cli
