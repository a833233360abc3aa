// `trieq process`: one file through the equaliser.
#ifndef TRIEQ_CLI_PROCESS_H
#define TRIEQ_CLI_PROCESS_H

#include <string>

#include "sample_stats.h"
#include "settings.h"

namespace trieq_cli {

struct ProcessOptions {
  std::string in;
  std::string out;
  EqSettings eq;
  int type = 0;        // libsndfile subtype from --type; 0: keep the input's
  double gainDb = 0.0;  // --gain, after the equaliser
  bool dither = true;   // TPDF dither on integer outputs of 16 bits or fewer
  bool force = false;   // replace an existing OUT
  bool quiet = false;   // no progress bar and no summary: only warnings and errors
};

struct ProcessSummary {
  double seconds = 0.0;  // of audio
  int channels = 0;
  int sampleRate = 0;
  int outFormat = 0;
  SampleStats read;     // what IN held
  SampleStats written;  // what the equaliser gave, before clipping
  long long clipped = 0;
  bool floatOutput = false;
  bool dithered = false;
  double elapsed = 0.0;  // wall clock
};

// Checks everything first, then equalises IN into OUT. Throws UsageError
// before anything is written, RunError when the run fails (OUT untouched).
ProcessSummary ProcessFile(const ProcessOptions& options);

// The one-line summary (none when quiet) and, on stderr, the warnings.
void PrintSummary(const ProcessOptions& options, const ProcessSummary& summary);

}  // namespace trieq_cli

#endif
