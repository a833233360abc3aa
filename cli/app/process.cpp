#include "app/process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "audio/input_file.h"
#include "audio/output_capacity.h"
#include "audio/output_file.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/paths.h"
#include "equaliser/design_checks.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"
#include "files/output_checks.h"
#include "files/safe_output.h"

namespace trieq_cli {

namespace {

// The progress bar on standard error, redrawn only when it changes.
class ProgressBar {
 public:
  ProgressBar(bool enabled, double seconds) : enabled_(enabled), seconds_(seconds) {}
  ~ProgressBar() { Clear(); }

  // A stream of unknown length: the audio time done, at most ten times a
  // second.
  void ShowTime(double done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    std::fprintf(stderr, "\r%.1f s done", done);
    std::fflush(stderr);
    drawn_ = true;
  }

  void Show(double fraction) {
    if (!enabled_) return;
    // At most ten redraws a second, and the end always.
    const auto now = std::chrono::steady_clock::now();
    const int permille = static_cast<int>(fraction * 1000.0);
    if (permille == shown_) return;
    if (drawn_ && fraction < 1.0 && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    shown_ = permille;
    lastDraw_ = now;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %5.1f%%  %.1f / %.1f s", bar, fraction * 100.0,
                 fraction * seconds_, seconds_);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool enabled_;
  double seconds_;
  int shown_ = -1;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
};

// Serves the library's read and write from the two files; nothing thrown
// inside leaves them (see Read).
class FileStream : public StreamIo {
 public:
  // `rate` > 0: the length is not known, and the bar shows the time done.
  // `mostFrames`: what OUT's format holds; a stream that goes on past it
  // stops the run.
  FileStream(InputFile& in, OutputFile& out, ProgressBar& bar, int channels, int unknownRate,
             int64_t mostFrames)
      : in_(in),
        out_(out),
        bar_(bar),
        channels_(channels),
        unknownRate_(unknownRate),
        mostFrames_(mostFrames) {}

  // Reading and writing a block allocate nothing (the files make their
  // buffers when they open), but a message on failure may; whatever is
  // thrown stops the run, and CheckRunEnded throws it again.
  int32_t Read(float* buffer, int32_t frameCount) noexcept override {
    try {
      return ReadBlock(buffer, frameCount);
    } catch (...) {
      thrown_ = std::current_exception();
      return 0;
    }
  }

  int32_t Write(const float* buffer, int32_t frameCount) noexcept override {
    try {
      return WriteBlock(buffer, frameCount);
    } catch (...) {
      thrown_ = std::current_exception();
      return 0;
    }
  }

  void Progress(float fraction) noexcept override {
    if (unknownRate_ > 0) {
      bar_.ShowTime(static_cast<double>(read_) / unknownRate_);
    } else {
      bar_.Show(fraction);
    }
  }

  bool shortRead_ = false;
  bool writeFailed_ = false;
  bool tooLong_ = false;  // OUT's format cannot hold the stream
  int64_t damagedAfter_ = -1;  // frames read before the damage; -1: none
  std::string writeError_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  SampleStats stats_;  // of what was read (its peak unused; float inputs only)
  std::exception_ptr thrown_;  // what stopped the run from inside a call; null: nothing

 private:
  int32_t ReadBlock(float* buffer, int32_t frameCount) {
    const int64_t got = in_.Read(buffer, frameCount);
    if (!in_.Problem().empty()) {
      // Damaged data ends the run here, before any of this block is written.
      damagedAfter_ = read_;
      return 0;
    }
    if (got != frameCount) shortRead_ = true;
    if (got > 0) {
      if (in_.MayHoldNonFinite()) stats_.Scan(buffer, got, channels_, read_);
      read_ += got;
    }
    return static_cast<int32_t>(got < 0 ? 0 : got);
  }

  int32_t WriteBlock(const float* buffer, int32_t frameCount) {
    if (frameCount <= 0) return frameCount;
    if (frameCount > mostFrames_ - written_) {
      tooLong_ = true;
      return 0;
    }
    const int64_t put = out_.Write(buffer, frameCount);
    if (put != frameCount) {
      writeFailed_ = true;
      writeError_ = out_.Error();
    }
    if (put > 0) written_ += put;
    return static_cast<int32_t>(put < 0 ? 0 : put);
  }

  InputFile& in_;
  OutputFile& out_;
  ProgressBar& bar_;
  int channels_;
  int unknownRate_;
  int64_t mostFrames_;
};

std::string ChannelWord(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

std::string Seconds(int64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
  return text;
}

// "after 478 of 22050 frames (at 0.022 s of 1.000 s)"
std::string WhereItEnded(int64_t frames, int64_t of, int rate) {
  return "after " + std::to_string(frames) + " of " + std::to_string(of) + " frames (at " +
         Seconds(frames, rate) + " of " + Seconds(of, rate) + ")";
}

// "1 NaN and 2 infinite samples"
std::string CountNonFinite(const SampleStats& s) {
  std::string text;
  if (s.nan > 0) text = std::to_string(s.nan) + " NaN";
  if (s.infinite > 0) text += (text.empty() ? "" : " and ") + std::to_string(s.infinite) + " infinite";
  return text + (s.NonFinite() == 1 ? " sample" : " samples");
}

// "the first at 0.500 s (frame 22050) in channel 1"
std::string FirstNonFinite(const SampleStats& s, int rate) {
  return "the first at " + Seconds(s.firstFrame, rate) + " (frame " + std::to_string(s.firstFrame) +
         ") in channel " + std::to_string(s.firstChannel + 1);
}

// What the messages call IN and OUT, and whether OUT is written as it is.
struct Names {
  std::string in;
  std::string out;
  bool direct = false;  // standard output, a FIFO or a device: never replaced
};

// The checks that need no file opened. Those on IN come first, so that a
// missing IN is what is reported, whatever OUT is.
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

// The checks on the opened IN: what the library takes, and a header that
// promises more than the data holds.
void CheckInput(const InputFile& in, const ProcessOptions& options, const Names& names) {
  const SF_INFO& info = in.Info();
  if (info.channels < 1 || info.channels > 2) {
    throw UsageError(names.in + ": has " + std::to_string(info.channels) +
                     " channels; accepted: 1 (mono) or 2 (stereo)");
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

// The checks on OUT and on the settings at IN's rate; returns OUT's format,
// one that holds IN (`lengthKnown`: as long as its header says).
OutputPlan CheckOutput(const ProcessOptions& options, const Names& names, const SF_INFO& info,
                       int64_t runFrames, bool lengthKnown) {
  if (!names.direct) CheckOutputPath(options.out, "OUT", options.force);
  CheckAgainstRate(options.eq, static_cast<uint32_t>(info.samplerate), runFrames);
  const int format =
      ChooseOutputFormat(info.format, options.out, options.type, info.channels, options.format);
  if (options.quality >= 0.0 && !TakesQuality(format)) {
    throw UsageError("--quality: " + names.out + " is " + DescribeFormat(format) +
                     ", whose encoder has no quality setting; --quality is for Vorbis, Opus "
                     "and MP3");
  }
  return PlanOutput(format, info.channels, lengthKnown ? info.frames : -1, names.out);
}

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
  const bool ran = RunEqualiser(options.eq, static_cast<uint32_t>(info.samplerate),
                                static_cast<int16_t>(info.channels), frames, stream);
  if (in.LengthKnown() && stream.read_ == frames && frames > 0) bar.Show(1.0);
  bar.Clear();
  return ran;
}

// Throws RunError unless the run read all of IN and wrote all of it to OUT.
void CheckRunEnded(bool ran, const FileStream& stream, InputFile& in, const Names& names,
                   int32_t frames, int format) {
  const int rate = in.Info().samplerate;
  if (!ran) throw RunError("out of memory; " + names.out + " not written");
  if (stream.thrown_) {
    try {
      std::rethrow_exception(stream.thrown_);
    } catch (const std::bad_alloc&) {
      throw RunError("out of memory; " + names.out + " not written");
    }
  }
  if (stream.tooLong_) {
    const int channels = in.Info().channels;
    const int64_t most = MostFrames(format, channels);
    const std::string holders = FormatsThatHold(format, channels, most + 1);
    throw RunError(names.in + ": the stream goes on past " + std::to_string(most) + " frames, " +
                   "the most " + DescribeFormat(format) + " holds; " + names.out +
                   " not written" + (holders.empty() ? "" : "; formats that hold it: " + holders));
  }
  if (stream.writeFailed_) {
    throw RunError(names.out + ": writing failed" +
                   (stream.writeError_.empty() ? "" : ": " + stream.writeError_) +
                   "; not written");
  }
  if (stream.damagedAfter_ >= 0 && !in.LengthKnown()) {
    throw RunError(names.in + ": decoding failed after " + std::to_string(stream.damagedAfter_) +
                   " frames (at " + Seconds(stream.damagedAfter_, rate) + "): " + in.Problem() +
                   "; " + names.out + " not written");
  }
  if (stream.damagedAfter_ >= 0) {
    throw RunError(names.in + ": decoding failed " +
                   WhereItEnded(stream.damagedAfter_, frames, rate) + ": " + in.Problem() + "; " +
                   names.out + " not written");
  }
  if (!in.LengthKnown()) {
    // The run ends at `frames`, the most a stream may hold, or before with a
    // short read: a stream of exactly that length is whole when nothing
    // follows it.
    if (stream.read_ == frames && in.FrameFollows()) {
      throw RunError(names.in + ": the stream goes on past " + std::to_string(frames) +
                     " frames (" + Seconds(frames, rate) + " at " + std::to_string(rate) +
                     " Hz); accepted: at most " + std::to_string(frames) + " frames in one run; " +
                     names.out + " not written");
    }
    if (stream.written_ != stream.read_) {
      throw RunError(names.in + ": " + std::to_string(stream.read_) + " frames read but " +
                     std::to_string(stream.written_) + " written; " + names.out + " not written");
    }
  } else if (stream.shortRead_ || stream.read_ != frames || stream.written_ != frames) {
    throw RunError(names.in + ": the audio data ended " + WhereItEnded(stream.read_, frames, rate) +
                   "; " + names.out + " not written");
  }
}

}  // namespace

ProcessSummary ProcessFile(const ProcessOptions& options) {
  const auto start = std::chrono::steady_clock::now();

  // Nothing is opened for writing before all checks pass.
  const Names names = CheckNames(options);
  InputFile in(options.in);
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
  FileStream stream(in, out, bar, info.channels, lengthKnown ? 0 : info.samplerate,
                    MostFrames(format, info.channels));
  const int32_t frames = static_cast<int32_t>(runFrames);
  const bool ran = RunWithBar(options, in, frames, bar, stream);
  CheckRunEnded(ran, stream, in, names, frames, format);
  if (!lengthKnown) summary.seconds = static_cast<double>(stream.read_) / info.samplerate;
  out.Commit(options.force);

  summary.inputWarnings = in.Warnings();
  summary.read = stream.stats_;
  summary.written = out.Stats();
  summary.clipped = out.ClippedSamples();
  summary.elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

void PrintSummary(const ProcessOptions& options, const ProcessSummary& s) {
  const SampleStats& w = s.written;
  // The peak is that of the finite samples; a NaN or an infinity has none.
  char peak[48];
  if (w.peak > 0.0) {
    std::snprintf(peak, sizeof peak, "%+.2f dBFS", 20.0 * std::log10(w.peak));
  } else {
    std::snprintf(peak, sizeof peak, w.NonFinite() > 0 ? "0" : "silent");
  }
  std::string nonFinite;
  if (s.read.NonFinite() > 0 || w.NonFinite() > 0) {
    nonFinite = ", non-finite samples: " + std::to_string(s.read.NonFinite()) + " read, " +
                std::to_string(w.NonFinite()) + " written";
  }
  const std::string inName = OneLine(options.in == "-" ? "standard input" : options.in);
  const std::string outName = OneLine(s.outName.empty() ? options.out : s.outName);
  for (const std::string& remark : s.inputWarnings) {
    std::fprintf(stderr, "trieq: warning: %s: %s\n", inName.c_str(), OneLine(remark).c_str());
  }
  if (!options.quiet) {
    const std::string format =
        DescribeFormat(s.outFormat) + (s.downgradeWhenSmall ? " (a WAV if under 4 GiB)" : "");
    std::fprintf(stderr, "%s: %.3f s %s %d Hz, %s%s, peak %s%s, %lld clipped samples%s, %.2f s\n",
                 outName.c_str(), s.seconds, ChannelWord(s.channels).c_str(), s.sampleRate,
                 format.c_str(), s.dithered ? " with TPDF dither" : "", peak,
                 nonFinite.empty() ? "" : " of the finite samples", s.clipped, nonFinite.c_str(),
                 s.elapsed);
  }
  if (!nonFinite.empty()) {
    std::string text = "trieq: warning: ";
    if (s.read.NonFinite() > 0) {
      text += inName + " holds " + CountNonFinite(s.read) + ", " +
              FirstNonFinite(s.read, s.sampleRate) + "; ";
    }
    text += outName + " got " +
            (w.NonFinite() > 0 ? CountNonFinite(w) + ", " + FirstNonFinite(w, s.sampleRate)
                               : "none");
    if (w.NonFinite() > s.read.NonFinite()) {
      text += " (a filter that takes a NaN or an infinity keeps it in its memory, so the rest "
              "of that channel is NaN)";
    }
    if (!s.floatOutput && w.NonFinite() > 0) {
      text += "; integer samples hold NaN as 0 and infinities as full scale";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  if (s.clipped > 0) {
    // The gain that brings the peak below full scale by at least 0.005 dB
    // (room for the rounding and the dither's step), up to the next 0.1 dB.
    const double over = w.peak > 0.0 ? 20.0 * std::log10(w.peak) : 0.0;
    const double lower = std::max(0.1, std::ceil((over + 0.005) * 10.0) / 10.0);
    std::fprintf(stderr,
                 "trieq: warning: %lld samples clipped at full scale (peak %s); lower the gains, "
                 "use --gain -%.1f or write --type float\n",
                 s.clipped, peak, lower);
  } else if (s.floatOutput && w.peak > 1.0) {
    std::fprintf(stderr,
                 "trieq: warning: peak %s is above full scale; kept in the float output, but it "
                 "will clip when converted to integers\n",
                 peak);
  }
}

}  // namespace trieq_cli
