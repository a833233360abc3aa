// The library's reads and writes served from the input and output files, and
// the one value that says how a run through them ended.
#ifndef TRIEQ_CLI_FILE_STREAM_H
#define TRIEQ_CLI_FILE_STREAM_H

#include <cstdint>
#include <exception>
#include <string>

#include "app/progress_bar.h"
#include "audio/input_file.h"
#include "audio/resampler.h"
#include "audio/sample_sink.h"
#include "audio/sample_stats.h"
#include "equaliser/equaliser_host.h"

namespace trieq_cli {

// How a run ended, the first of these that holds, in this order.
enum class RunEnd {
  kWhole,            // all of IN read and all of it written to OUT
  kOutOfMemory,      // the library, or a call inside it, had no memory
  kThrown,           // a call inside the run threw something else (RunOutcome::thrown)
  kPastFormat,       // the stream goes on past what OUT's format holds
  kWriteFailed,      // writing OUT failed (RunOutcome::writeError)
  kDamaged,          // IN's data is damaged after RunOutcome::damagedAfter frames
  kPastRun,          // a stream of unknown length goes on past the run's frames
  kReadNotWritten,   // a stream of unknown length: fewer frames written than read
  kEndedEarly,       // IN of known length ended before its frames were read and written
};

struct RunOutcome {
  RunEnd end = RunEnd::kWhole;
  int64_t read = 0;           // frames read from IN
  int64_t written = 0;        // frames written to OUT
  int64_t damagedAfter = -1;  // frames read before the damage; -1: none
  std::string writeError;     // why writing failed, in words; "" when not known
  std::exception_ptr thrown;  // for kThrown
};

// Serves the library's read and write from IN (through the resampler, when
// one is given) and the sink; nothing thrown inside leaves them (see Read).
class FileStream : public StreamIo, private FrameSource {
 public:
  // `unknownRate` > 0: the length is not known, and the bar shows the time
  // done. `mostFrames`: what OUT's format holds; a stream that goes on past
  // it stops the run.
  FileStream(InputFile& in, SampleSink& out, ProgressBar& bar, int channels, int unknownRate,
             int64_t mostFrames)
      : in_(in),
        out_(out),
        bar_(bar),
        channels_(channels),
        unknownRate_(unknownRate),
        mostFrames_(mostFrames) {}

  // Reading and writing a block allocate nothing (the files make their
  // buffers when they open), but a message on failure may; whatever is
  // thrown stops the run, and Outcome reports it.
  int32_t Read(float* buffer, int32_t frameCount) noexcept override;
  // Before the run: IN reaches the library through `resampler` (not owned),
  // and the frames counted are those at the new rate.
  void UseResampler(Resampler* resampler) { resampler_ = resampler; }
  int32_t Write(const float* buffer, int32_t frameCount) noexcept override;
  void Progress(float fraction) noexcept override;

  // How the run of `frames` ended; `ran`: the library had memory for it. A
  // stream of unknown length that filled the run is read one frame further.
  RunOutcome Outcome(bool ran, int32_t frames);

  // Frames handed to the library (at the resampler's rate, when there is one).
  int64_t FramesRead() const { return read_; }
  // The non-finite samples read (float inputs only; no peak).
  const SampleStats& ReadStats() const { return stats_; }

 private:
  int32_t ReadBlock(float* buffer, int32_t frameCount);
  // IN's own frames, scanned; 0 once its data is damaged.
  int64_t Pull(float* buffer, int64_t frameCount) override;
  bool FrameFollows();
  int32_t WriteBlock(const float* buffer, int32_t frameCount);

  InputFile& in_;
  SampleSink& out_;
  Resampler* resampler_ = nullptr;
  ProgressBar& bar_;
  int channels_;
  int unknownRate_;
  int64_t mostFrames_;
  bool shortRead_ = false;
  bool writeFailed_ = false;
  bool pastFormat_ = false;
  int64_t damagedAfter_ = -1;
  std::string writeError_;
  int64_t read_ = 0;
  int64_t pulled_ = 0;  // frames read from IN
  int64_t written_ = 0;
  SampleStats stats_;
  std::exception_ptr thrown_;  // what stopped the run from inside a call; null: nothing
};

}  // namespace trieq_cli

#endif
