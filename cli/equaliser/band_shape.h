// What each band's realised response really does, measured from the
// coefficients the library loads (trieq_eq_response_db), against what was
// typed: where a design nears the top of the band it can turn into a peak or
// a notch of the other sign, or put its extreme far from the typed
// frequency, and the user is told.
//
// A band keeps its shape at a frequency F and a sample rate R when its
// response there does what the same band does far below the rate (designed
// at F = R / 1000, where the designs' warping is a few parts in a million):
//  - its gain at F is within 1 dB of that shape's gain at F (the peak: the
//    typed gain itself; a shelf: its own transition value there);
//  - it nowhere goes more than 1 dB the other way from 0 dB than its gain;
//  - its place lies within 2 % of the shape's: the peak's extreme at F, a
//    shelf's half-gain point (half the gain in dB) at the same multiple of F
//    as far below the rate;
//  - it nowhere goes more than 1 dB beyond the shape's largest value (the
//    peak: its gain; a shelf: its gain and the overshoot it always has).
// Every figure depends on F / R alone, so the frequency up to which a band
// keeps its shape is a fixed fraction of the rate for each kind, gain and
// sharpness.
#ifndef TRIEQ_CLI_BAND_SHAPE_H
#define TRIEQ_CLI_BAND_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"

namespace trieq_cli {

// How a typed frequency is read: as the library's design frequency (the
// default), or as where the band is heard (--heard): the peak's extreme, a
// shelf's half-gain point.
enum class FrequencyMeaning { kDesign, kHeard };

// One band's realised response, in dB. The extreme is the largest value in
// the direction of the gain (a shelf's plateau or overshoot), the opposite
// the largest the other way (0 when the response never crosses 0 dB).
struct BandShape {
  bool designed = false;  // false: the library has no design here
  double atTypedDb = 0.0;
  double placeHz = 0.0;   // the peak's extreme; a shelf's half-gain point (0: none)
  double extremeHz = 0.0;
  double extremeDb = 0.0;
  double oppositeHz = 0.0;
  double oppositeDb = 0.0;
};

// The band (kind, gain, q) designed at libraryHz, at `rate`, its gain also
// read at typedHz. Searches a log grid from typedHz / 256 to half the rate,
// 24 points an octave, then refines each extreme and the half-gain point.
BandShape MeasureShape(BandKind kind, int32_t gain, int32_t q, double libraryHz, double typedHz,
                       double rate);

// What departs from the shape, in words ("" when the band keeps it): the
// figures of the realised response, one clause for each check that fails
// (a frequency the library does not design departs too).
std::string ShapeDeparture(BandKind kind, int32_t gain, int32_t q, double libraryHz,
                           double typedHz, double rate, FrequencyMeaning meaning);

// The highest design frequency, up to half the rate, at which the band
// keeps its shape: bisection between R / 1000 and R / 2, to 1e-6 of R.
double ShapeLimitHz(BandKind kind, int32_t gain, int32_t q, double rate);

// --heard: the design frequency (a float, as the library receives it) whose
// place (the peak's extreme, a shelf's half-gain point) lies at heardHz to
// 1e-4. Returns false, with the highest place the band reaches, when none
// does: the peak's extreme stays below atan(pi / 2) / pi = 0.3195 of the
// rate, a shelf's half-gain point below its place at the highest frequency
// the library designs up to half the rate.
bool FrequencyForHeard(BandKind kind, int32_t gain, int32_t q, double heardHz, double rate,
                       float* libraryHz, double* highestHz);

// The settings the library will run, checked against what was typed.
struct RealisedBands {
  EqSettings library;                 // the frequencies the library is given
  std::vector<std::string> notes;     // what --heard chose, one line each
  std::vector<std::string> warnings;  // bands that do not keep their shape
  // One label for each given band, for the response's table and plot: the
  // typed band, and where it departs, the realised extreme as well.
  std::string labels[3];
  // The typed frequency and the extreme of each band that departs, for the
  // rows of the response's table.
  std::vector<double> departures;
};

// For every given band (and every frequency a sweep visits, given the
// stream's length), what the library will run and where it departs from what
// was typed. Expects CheckAgainstRate to have passed. Throws UsageError where
// --heard cannot reach a typed frequency, or is asked for with a sweep.
RealisedBands RealiseBands(const EqSettings& eq, uint32_t rate, int64_t totalFrames,
                           FrequencyMeaning meaning);

// 0, 1, 2 for the low shelf, the high shelf and the peak: the place of a
// band in RealisedBands::labels.
size_t BandIndex(BandKind kind);

// "--sweep 200:5k moves the peak, low shelf from 200 Hz to 5 kHz; ...": which
// bands a sweep moves, and which typed frequencies it leaves unused.
std::string SweepMoves(const EqSettings& eq);

}  // namespace trieq_cli

#endif
