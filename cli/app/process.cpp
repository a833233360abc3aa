#include "app/process.h"

#include <unistd.h>

#include <chrono>
#include <limits>

#include "app/file_stream.h"
#include "app/process_checks.h"
#include "app/progress_bar.h"
#include "audio/input_file.h"
#include "audio/output_file.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "equaliser/channel_groups.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"

namespace trieq_cli {

namespace {

// The gain and the dither from IN's format to OUT's.
OutputConversion ChooseConversion(const ProcessOptions& options, int inFormat, int outFormat) {
  OutputConversion conversion;
  conversion.gain = GainFactor(options.gainDb);
  // A file passed through unchanged into as many bits or more keeps its
  // samples exactly: dither would only add noise to them.
  const int inBits = PcmBits(inFormat);
  const bool copiesExactly = !options.eq.AnyGiven() && conversion.gain == 1.0 && inBits != 0 &&
                             PcmBits(outFormat) >= inBits;
  conversion.dither = options.dither && !copiesExactly;
  return conversion;
}

// What OUT takes before its first sample: IN's tags and the quality asked.
void PrepareOutput(OutputFile& out, const InputFile& in, const ProcessOptions& options,
                   int format) {
  out.SetTags(in.Tags());
  if (options.quality >= 0.0 && !out.SetCompressionLevel(1.0 - options.quality)) {
    throw UsageError("--quality: the encoder of " + DescribeFormat(format) + " refused it");
  }
}

// The equaliser from IN into OUT with the progress bar, which is gone when
// this returns; false when the library had no memory for the run.
bool RunWithBar(const ProcessOptions& options, const InputFile& in, int32_t frames,
                ProgressBar& bar, FileStream& stream) {
  const SF_INFO& info = in.Info();
  const bool ran = RunByChannelGroups(options.eq, static_cast<uint32_t>(info.samplerate),
                                      info.channels, frames, stream);
  if (in.LengthKnown() && stream.FramesRead() == frames && frames > 0) bar.Show(1.0);
  bar.Clear();
  return ran;
}

}  // namespace

ProcessSummary ProcessFile(const ProcessOptions& options) {
  const auto start = std::chrono::steady_clock::now();

  // Nothing is opened for writing before all checks pass.
  const Names names = CheckNames(options);
  InputFile in(options.in, options.rawIn);
  CheckInput(in, options, names);
  const SF_INFO& info = in.Info();
  const bool lengthKnown = in.LengthKnown();
  // A stream of unknown length runs as the longest the library takes, and
  // its end comes as a short read.
  const int64_t runFrames = lengthKnown ? info.frames : int64_t{options.streamLimit};
  const OutputPlan plan = CheckOutput(options, names, info, runFrames, lengthKnown);
  const int format = plan.format;

  ProcessSummary summary;
  summary.channels = info.channels;
  summary.sampleRate = info.samplerate;
  summary.outFormat = format;
  summary.downgradeWhenSmall = plan.downgradeWhenSmall;
  summary.floatOutput = IsFloatFormat(format);
  summary.seconds = static_cast<double>(info.frames) / info.samplerate;
  summary.outName = names.out;

  OutputFile out(options.out, format, info.channels, info.samplerate,
                 ChooseConversion(options, info.format, format));
  summary.dithered = out.Dithered();
  if (plan.downgradeWhenSmall) out.DowngradeWhenSmall();
  PrepareOutput(out, in, options, format);

  const bool showBar = !options.quiet && !options.noBar && isatty(STDERR_FILENO);
  ProgressBar bar(showBar, summary.seconds);
  // A stream's header says its length is unknown: no size in it limits it.
  const int64_t mostFrames = WrittenAsItGoes(options.out, format)
                                 ? std::numeric_limits<int64_t>::max()
                                 : MostFrames(format, info.channels);
  FileStream stream(in, out, bar, info.channels, lengthKnown ? 0 : info.samplerate, mostFrames);
  const int32_t frames = static_cast<int32_t>(runFrames);
  const bool ran = RunWithBar(options, in, frames, bar, stream);
  Names after = names;
  after.partial = out.Sent();
  RequireWholeRun(stream.Outcome(ran, frames), in, after, frames, format);
  if (!lengthKnown) summary.seconds = static_cast<double>(stream.FramesRead()) / info.samplerate;
  out.Commit(options.force);

  summary.inputWarnings = in.Warnings();
  summary.read = stream.ReadStats();
  summary.written = out.Stats();
  summary.clipped = out.ClippedSamples();
  summary.elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace trieq_cli
