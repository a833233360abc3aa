// `trieq process`: one file through the equaliser.
#ifndef TRIEQ_CLI_PROCESS_H
#define TRIEQ_CLI_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "audio/input_file.h"
#include "audio/sample_stats.h"
#include "base/settings.h"
#include "files/publish_group.h"
#include "trieq/filter_job.h"

namespace trieq_cli {

// What normalising brings to its target: the sample peak (--norm) or the
// integrated loudness (--loudness).
enum class Level { kAsItIs, kPeak, kLoudness };

struct ProcessOptions {
  std::string in;   // "-": standard input
  std::string out;  // "-": standard output
  EqSettings eq;
  bool heard = false;   // --heard: the bands' frequencies are where they are heard
  bool strict = false;  // --strict: refuse a band that does not keep its shape
  int type = 0;        // libsndfile subtype from --type; 0: keep the input's
  std::string format;  // container from --format ("flac", ...); "": by OUT's name
  RawFormat rawIn;     // --in-format raw with --in-rate, --in-channels, --in-type
  double quality = -1.0;  // --quality, 0 (smallest) to 1 (best); < 0: the encoder's own
  double gainDb = 0.0;  // --gain, after the equaliser
  int rate = 0;         // --rate: the rate OUT is written at and the bands run at; 0: IN's
  Level level = Level::kAsItIs;  // --norm or --loudness, after the equaliser
  double levelTarget = 0.0;      // dBFS for kPeak, LUFS for kLoudness
  bool dither = true;   // TPDF dither on integer outputs of 16 bits or fewer
  bool noBar = false;   // no progress bar (several files at once)
  bool force = false;   // replace an existing OUT
  bool quiet = false;   // no progress bar and no summary: only warnings and errors
  // The most frames a stream of unknown length may hold: the library's
  // largest run (lowered only by tests).
  int32_t streamLimit = kMaxStreamFrames;
};

struct ProcessSummary {
  double seconds = 0.0;  // of audio
  std::string outName;   // OUT as messages name it
  int channels = 0;
  int sampleRate = 0;
  int outFormat = 0;
  SampleStats read;     // what IN held
  SampleStats written;  // what the equaliser gave, before clipping
  double writtenPeak = 0.0;  // of the samples as OUT holds them (full scale 1)
  int inRate = 0;            // IN's rate; sampleRate is OUT's
  // Normalising: what the equalised stream measured (dBFS or LUFS; -inf:
  // nothing to measure, and no gain applied) and the gain it got, in dB.
  double levelMeasured = 0.0;
  double levelGainDb = 0.0;
  std::vector<std::string> notes;  // one line each, before the summary
  long long clipped = 0;
  bool floatOutput = false;
  bool dithered = false;
  bool downgradeWhenSmall = false;  // RF64 that is a WAV when it stays below 4 GiB
  double elapsed = 0.0;  // wall clock
  std::vector<std::string> inputWarnings;  // IN's inconsistencies, in words
};

// Checks everything first, then equalises IN into OUT. Throws UsageError
// before anything is written, RunError when the run fails (OUT untouched).
// An IN that cannot be seeked (a pipe) is read to its end, however long its
// header says it is; OUT "-", a FIFO or a device is written into and never
// replaced: as the audio comes where the format allows (WrittenAsItGoes),
// else the finished file at the end. Safe to call from several threads at
// once, one file each. With `finished`, OUT is finished but not put in
// place: its temporary is handed over there (see files/publish_group.h); an
// OUT written as it is (standard output, a FIFO, a device) has none, and
// leaves it empty.
ProcessSummary ProcessFile(const ProcessOptions& options, FinishedTemp* finished = nullptr);

}  // namespace trieq_cli

#endif
