// What `trieq process` checks before it writes anything, and the one place
// that turns how a run ended into its message.
#ifndef TRIEQ_CLI_PROCESS_CHECKS_H
#define TRIEQ_CLI_PROCESS_CHECKS_H

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "app/file_stream.h"
#include "app/process.h"
#include "audio/input_file.h"
#include "audio/output_capacity.h"

namespace trieq_cli {

// What the messages call IN and OUT, and whether OUT is written as it is.
struct Names {
  std::string in;
  std::string out;
  bool direct = false;  // standard output, a FIFO or a device: never replaced
  // OUT, written as it goes, has received part of the stream: a failure
  // leaves it incomplete, not unwritten.
  bool partial = false;
};

// The checks that need no file opened. Those on IN come first, so that a
// missing IN is what is reported, whatever OUT is. Throws UsageError.
Names CheckNames(const ProcessOptions& options);

// The checks on the opened IN: what the library takes, and a header that
// promises more than the data holds. Throws UsageError or RunError.
void CheckInput(const InputFile& in, const ProcessOptions& options, const Names& names);

// What OUT is written as: its format (one that holds the run), its rate and
// the frames of the run at that rate.
struct OutputChoice {
  OutputPlan plan;
  int rate = 0;            // OUT's rate, at which the bands run
  int64_t runFrames = 0;   // IN's frames at that rate; for a stream of unknown length, the most
  std::string rateNote;    // why the rate is not IN's when nobody asked; "" otherwise
};

// The checks on OUT and on the settings at OUT's rate (`lengthKnown`: IN is
// as long as its header says; otherwise the run is `streamLimit` frames).
// An OUT written as it goes says its length is unknown, and holds any length.
OutputChoice CheckOutput(const ProcessOptions& options, const Names& names, const SF_INFO& info,
                         bool lengthKnown, int64_t streamLimit);

// Throws RunError (or what a call inside the run threw) unless the run of
// `frames` at `rate` into OUT's `format` read all of IN and wrote all of it.
void RequireWholeRun(const RunOutcome& outcome, const InputFile& in, const Names& names,
                     int32_t frames, int rate, int format);

}  // namespace trieq_cli

#endif
