#include "app/process.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "app/file_stream.h"
#include "app/process_checks.h"
#include "app/progress_bar.h"
#include "app/rate_and_level.h"
#include "audio/input_file.h"
#include "audio/float_spool.h"
#include "audio/level_meter.h"
#include "audio/output_file.h"
#include "audio/resampler.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "equaliser/band_options.h"
#include "equaliser/band_shape.h"
#include "equaliser/channel_groups.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"

namespace trieq_cli {

namespace {

// The gain and the dither from IN's format to OUT's.
OutputConversion ChooseConversion(const ProcessOptions& options, int inFormat, int outFormat,
                                  bool resampled) {
  OutputConversion conversion;
  conversion.gain = GainFactor(options.gainDb);
  // A file passed through unchanged into as many bits or more keeps its
  // samples exactly: dither would only add noise to them.
  const int inBits = PcmBits(inFormat);
  const bool copiesExactly = !options.eq.AnyGiven() && conversion.gain == 1.0 && !resampled &&
                             options.level == Level::kAsItIs && inBits != 0 &&
                             PcmBits(outFormat) >= inBits;
  conversion.dither = options.dither && !copiesExactly;
  return conversion;
}

// What OUT takes before its first sample: IN's tags and the quality asked.
void PrepareOutput(OutputFile& out, const InputFile& in, const ProcessOptions& options,
                   int format) {
  out.SetTags(in.Tags());
  out.CarryAllTags(in.AllTags());
  if (const std::unique_ptr<BroadcastChunk> chunk = in.Broadcast()) out.SetBroadcastChunk(*chunk);
  if (options.quality >= 0.0 && !out.SetCompressionLevel(1.0 - options.quality)) {
    throw UsageError("--quality: the encoder of " + DescribeFormat(format) + " refused it");
  }
}

// The equaliser at `rate` from IN into OUT with the progress bar, which is
// gone when this returns; false when the library had no memory for the run.
bool RunWithBar(const EqSettings& eq, const InputFile& in, int rate, int32_t frames,
                ProgressBar& bar, FileStream& stream) {
  const SF_INFO& info = in.Info();
  const bool ran = RunByChannelGroups(eq, static_cast<uint32_t>(rate), info.channels, frames,
                                      stream);
  if (in.LengthKnown() && stream.FramesRead() == frames && frames > 0) bar.Show(1.0);
  bar.Clear();
  return ran;
}

}  // namespace

ProcessSummary ProcessFile(const ProcessOptions& options, FinishedTemp* finished) {
  const auto start = std::chrono::steady_clock::now();

  // Nothing is opened for writing before all checks pass.
  const Names names = CheckNames(options);
  InputFile in(options.in, options.rawIn);
  CheckInput(in, options, names);
  const SF_INFO& info = in.Info();
  const bool lengthKnown = in.LengthKnown();
  // A stream of unknown length runs as the longest the library takes, and
  // its end comes as a short read.
  const OutputChoice choice =
      CheckOutput(options, names, info, lengthKnown, int64_t{options.streamLimit});
  const int format = choice.plan.format;
  const int rate = choice.rate;
  const bool resampled = rate != info.samplerate;
  // The bands as they will run: at the rate written.
  const RealisedBands realised =
      RealiseBands(options.eq, static_cast<uint32_t>(rate), choice.runFrames,
                   options.heard ? FrequencyMeaning::kHeard : FrequencyMeaning::kDesign);
  ReportRealised(realised, options.strict, options.quiet);

  ProcessSummary summary;
  summary.channels = info.channels;
  summary.sampleRate = rate;
  summary.inRate = info.samplerate;
  summary.outFormat = format;
  summary.downgradeWhenSmall = choice.plan.downgradeWhenSmall;
  summary.floatOutput = IsFloatFormat(format);
  summary.seconds = static_cast<double>(info.frames) / info.samplerate;
  summary.outName = names.out;
  if (!choice.rateNote.empty()) summary.notes.push_back(choice.rateNote);

  OutputFile out(options.out, format, info.channels, rate,
                 ChooseConversion(options, info.format, format, resampled));
  summary.dithered = out.Dithered();
  if (choice.plan.downgradeWhenSmall) out.DowngradeWhenSmall();
  PrepareOutput(out, in, options, format);

  // Normalising keeps the equalised stream, measured, for a second pass.
  const bool normalise = options.level != Level::kAsItIs;
  LevelMeter meter(info.channels, rate, options.level == Level::kLoudness);
  std::unique_ptr<FloatSpool> spool;
  if (normalise) spool = std::make_unique<FloatSpool>(names.out, info.channels, meter);
  std::unique_ptr<Resampler> resampler;
  if (resampled) {
    resampler = std::make_unique<Resampler>(info.channels, info.samplerate, rate, kBlockFrames);
  }

  const bool showBar = !options.quiet && !options.noBar && isatty(STDERR_FILENO);
  ProgressBar bar(showBar, summary.seconds);
  SampleSink& sink = normalise ? static_cast<SampleSink&>(*spool) : out;
  // A stream's header says its length is unknown: no size in it limits it.
  const int64_t mostFrames = WrittenAsItGoes(options.out, format)
                                 ? std::numeric_limits<int64_t>::max()
                                 : MostFrames(format, info.channels);
  FileStream stream(in, sink, bar, info.channels, lengthKnown ? 0 : rate, mostFrames);
  stream.UseResampler(resampler.get());
  const int32_t frames = static_cast<int32_t>(choice.runFrames);
  const bool ran = RunWithBar(realised.library, in, rate, frames, bar, stream);
  Names after = names;
  after.partial = out.Sent();
  RequireWholeRun(stream.Outcome(ran, frames), in, after, frames, rate, format);
  if (!lengthKnown) summary.seconds = static_cast<double>(stream.FramesRead()) / rate;
  if (normalise) {
    const double gain = LevelGain(options, meter, &summary.levelMeasured);
    summary.levelGainDb = 20.0 * std::log10(gain);
    WriteKeptStream(*spool, out, gain, names.out);
  }
  if (finished != nullptr) {
    *finished = out.Finish(options.force);
  } else {
    out.Commit(options.force);
  }

  summary.inputWarnings = in.Warnings();
  summary.read = stream.ReadStats();
  summary.written = out.Stats();
  summary.writtenPeak = out.WrittenPeak();
  summary.clipped = out.ClippedSamples();
  summary.elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace trieq_cli
