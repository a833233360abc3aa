#include "app/process_checks.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "app/rate_and_level.h"
#include "app/summary.h"
#include "audio/dither.h"
#include "audio/resampler.h"
#include "audio/output_file.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "base/paths.h"
#include "equaliser/design_checks.h"
#include "equaliser/option_parsing.h"
#include "files/output_checks.h"

namespace trieq_cli {

namespace {

// "after 478 of 22050 frames (at 0.022 s of 1.000 s)"
std::string WhereItEnded(int64_t frames, int64_t of, int rate) {
  return "after " + std::to_string(frames) + " of " + std::to_string(of) + " frames (at " +
         Seconds(frames, rate) + " of " + Seconds(of, rate) + ")";
}

}  // namespace

Names CheckNames(const ProcessOptions& options) {
  Names names;
  const bool toStdout = options.out == "-";
  names.out = toStdout ? "standard output" : options.out;
  const bool fromStdin = options.in == "-";
  // "-" counts by the file its descriptor reaches ("1<>in.wav", ">>in.wav").
  const FileId in = fromStdin ? IdOfRegularDescriptor(STDIN_FILENO) : IdOfPath(options.in);
  const FileId out = toStdout ? IdOfRegularDescriptor(STDOUT_FILENO) : IdOfPath(options.out);
  if (in.Is(out)) {
    const char* never = "; trieq never writes its input: ";
    if (fromStdin && toStdout) {
      throw UsageError(std::string("IN and OUT are -, and standard input and output are the same "
                                   "file") + never + "send standard output elsewhere");
    }
    if (toStdout) {
      throw UsageError("OUT is -, standard output, which goes to IN (" + options.in + ")" +
                       never + "send standard output elsewhere");
    }
    if (fromStdin) {
      throw UsageError("IN is -, standard input, which reads OUT (" + options.out + ")" + never +
                       "give another OUT");
    }
    throw UsageError("IN and OUT are the same file (" + options.out + ")" + never +
                     "give another OUT");
  }
  if (options.in == "-" && isatty(STDIN_FILENO)) {
    throw UsageError("IN is -, standard input, which is a terminal; give a file or a pipe");
  }
  if (toStdout && isatty(STDOUT_FILENO)) {
    throw UsageError("OUT is -, standard output, which is a terminal; redirect it to a file or "
                     "a pipe");
  }
  names.direct = toStdout || IsSpecialFile(options.out);
  names.in = options.in == "-" ? "standard input" : options.in;
  return names;
}

void CheckInput(const InputFile& in, const ProcessOptions& options, const Names& names) {
  const SF_INFO& info = in.Info();
  if (info.channels < 1 || info.channels > kMostChannels) {
    throw UsageError(names.in + ": has " + std::to_string(info.channels) +
                     " channels; accepted: 1 to " + std::to_string(kMostChannels));
  }
  if (in.LengthLost()) {
    throw RunError(names.in + ": the end of the file is missing or damaged, so the length it "
                   "claims cannot be found: the file is damaged or cut short; " + names.out +
                   " not written");
  }
  if (!in.Contradiction().empty()) {
    throw RunError(names.in + ": " + in.Contradiction() + ": the header is damaged; " + names.out +
                   " not written");
  }
  if (in.LengthKnown() && info.frames > kMaxStreamFrames) {
    throw UsageError(names.in + ": has " + std::to_string(info.frames) +
                     " frames; accepted: at most " + std::to_string(kMaxStreamFrames));
  }
  if (info.samplerate <= 0) throw UsageError(names.in + ": has no valid sample rate");
  if (!in.LengthKnown() && options.eq.sweep) {
    throw UsageError("--sweep needs the length of IN, and " + names.in +
                     " is a stream whose length is known only at its end; give a file");
  }
  if (in.ClaimedFrames() > info.frames) {
    throw RunError(names.in + ": the audio data ended " +
                   WhereItEnded(info.frames, in.ClaimedFrames(), info.samplerate) +
                   ": the file is shorter than its header says; " + names.out + " not written");
  }
  if (in.Truncated()) {
    throw RunError(names.in + ": the audio data ended after " + std::to_string(info.frames) +
                   " frames (at " + Seconds(info.frames, info.samplerate) +
                   "): the file is shorter than its header says; " + names.out + " not written");
  }
}

OutputChoice CheckOutput(const ProcessOptions& options, const Names& names, const SF_INFO& info,
                         bool lengthKnown, int64_t streamLimit) {
  if (!names.direct) CheckOutputPath(options.out, "OUT", options.force);
  const int format =
      ChooseOutputFormat(info.format, options.out, options.type, info.channels, options.format);
  OutputChoice choice;
  choice.rate = ChooseRunRate(options, info.samplerate, format, names.out, &choice.rateNote);
  choice.runFrames =
      lengthKnown ? ResampledFrames(info.frames, info.samplerate, choice.rate) : streamLimit;
  if (lengthKnown && choice.runFrames > kMaxStreamFrames) {
    throw UsageError(names.in + ": becomes " + std::to_string(choice.runFrames) + " frames at " +
                     std::to_string(choice.rate) + " Hz; accepted: at most " +
                     std::to_string(kMaxStreamFrames));
  }
  CheckAgainstRate(options.eq, static_cast<uint32_t>(choice.rate), choice.runFrames);
  if (options.quality >= 0.0 && !TakesQuality(format)) {
    throw UsageError("--quality: " + names.out + " is " + DescribeFormat(format) +
                     ", whose encoder has no quality setting; --quality is for Vorbis, Opus "
                     "and MP3");
  }
  // An OUT written as it goes says its length is unknown: no size limits it.
  choice.plan = WrittenAsItGoes(options.out, format)
                    ? OutputPlan{format, false}
                    : PlanOutput(format, info.channels, lengthKnown ? choice.runFrames : -1,
                                 names.out);
  return choice;
}

void RequireWholeRun(const RunOutcome& outcome, const InputFile& in, const Names& names,
                     int32_t frames, int rate, int format) {
  const std::string notWritten =
      "; " + names.out +
      (names.partial ? " is incomplete: it received part of the stream" : " not written");
  switch (outcome.end) {
    case RunEnd::kWhole: return;
    case RunEnd::kOutOfMemory: throw RunError("out of memory" + notWritten);
    case RunEnd::kThrown: std::rethrow_exception(outcome.thrown);
    case RunEnd::kPastFormat: {
      const int channels = in.Info().channels;
      const int64_t most = MostFrames(format, channels);
      const std::string holders = FormatsThatHold(format, channels, most + 1);
      throw RunError(names.in + ": the stream goes on past " + std::to_string(most) +
                     " frames, " + "the most " + DescribeFormat(format) + " holds" + notWritten +
                     (holders.empty() ? "" : "; formats that hold it: " + holders));
    }
    case RunEnd::kWriteFailed:
      throw RunError(names.out + ": writing failed" +
                     (outcome.writeError.empty() ? "" : ": " + outcome.writeError) +
                     (names.partial ? "; incomplete: it received part of the stream"
                                    : "; not written"));
    case RunEnd::kDamaged:
      // Counted in IN's own frames.
      if (!in.LengthKnown() || rate != in.Info().samplerate) {
        const int inRate = in.Info().samplerate;
        throw RunError(names.in + ": decoding failed after " +
                       std::to_string(outcome.damagedAfter) + " frames (at " +
                       Seconds(outcome.damagedAfter, inRate) + "): " + in.Problem() + notWritten);
      }
      throw RunError(names.in + ": decoding failed " +
                     WhereItEnded(outcome.damagedAfter, frames, rate) + ": " + in.Problem() +
                     notWritten);
    case RunEnd::kPastRun:
      throw RunError(names.in + ": the stream goes on past " + std::to_string(frames) +
                     " frames (" + Seconds(frames, rate) + " at " + std::to_string(rate) +
                     " Hz); accepted: at most " + std::to_string(frames) + " frames in one run" +
                     notWritten);
    case RunEnd::kReadNotWritten:
      throw RunError(names.in + ": " + std::to_string(outcome.read) + " frames read but " +
                     std::to_string(outcome.written) + " written" + notWritten);
    case RunEnd::kEndedEarly:
      throw RunError(names.in + ": the audio data ended " +
                     WhereItEnded(outcome.read, frames, rate) + notWritten);
  }
}

}  // namespace trieq_cli
