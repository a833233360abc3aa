// The rate a run is written at (--rate, and Opus's own rates) and the level
// it is brought to after the equaliser (--norm, --loudness).
#ifndef TRIEQ_CLI_RATE_AND_LEVEL_H
#define TRIEQ_CLI_RATE_AND_LEVEL_H

#include <string>

#include "app/process.h"
#include "audio/float_spool.h"
#include "audio/level_meter.h"
#include "audio/output_file.h"

namespace trieq_cli {

// --norm's target when none is written: -1 dBFS, room for the dither's step
// and for what a lossy encoder adds between the samples.
constexpr double kDefaultPeakTarget = -1.0;

// --norm's DBFS ("-1", "-0.5dBFS"; "" is kDefaultPeakTarget), -100 to 0.
double ParsePeakTarget(const std::string& text);
// --loudness's LUFS ("-23", "-16LUFS"), -70 to 0.
double ParseLoudnessTarget(const std::string& text);

// Whether Opus holds audio at `rate`: 8, 12, 16, 24 or 48 kHz.
bool OpusTakesRate(int rate);

// The rate OUT is written at, and the bands run at: --rate when given, else
// IN's; an Opus OUT at a rate it cannot hold gets 48 kHz, and `note` says
// so. Throws UsageError for a --rate that OUT's format cannot hold.
int ChooseRunRate(const ProcessOptions& options, int inRate, int format,
                  const std::string& outName, std::string* note);

// The gain, as a factor, that brings what `meter` measured to the target:
// 10^(target/20) / peak for the peak, 10^((target - loudness)/20) for the
// loudness, both in double. Sets *measured (dBFS or LUFS); a stream with
// nothing to measure (silent, or no loudness block above the gate) gets 1
// and *measured = -infinity.
double LevelGain(const ProcessOptions& options, const LevelMeter& meter, double* measured);

// The second pass: the kept stream into OUT, through the conversion with
// `gain` in place of --gain's. Throws RunError naming `outName`.
void WriteKeptStream(FloatSpool& spool, OutputFile& out, double gain, const std::string& outName);

// "normalised to -1.00 dBFS peak: gain -2.35 dB (equalised +1.35 dBFS)" for
// the summary; a warning's text when there was nothing to measure.
std::string LevelFigures(const ProcessOptions& options, const ProcessSummary& summary);

}  // namespace trieq_cli

#endif
