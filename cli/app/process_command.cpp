// `trieq process IN OUT` and `trieq process IN... -o DIR`: the options, then
// ProcessFile or ProcessBatch.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/json_output.h"
#include "app/process.h"
#include "app/rate_and_level.h"
#include "app/raw_input.h"
#include "app/summary.h"
#include "app/summary_json.h"
#include "audio/sample_formats.h"
#include "base/command.h"
#include "base/errors.h"
#include "base/messages.h"
#include "equaliser/band_options.h"
#include "equaliser/band_shape.h"
#include "equaliser/option_parsing.h"
#include "files/temp_files.h"

namespace trieq_cli {

namespace {

// The checks of --quality and --jobs in the program's own words (CLI11's
// would print its ranges to six decimals, or up to the largest double).
CLI::Validator NumberFromZeroToOne() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const char* accepted = "; accepted: a number from 0 (smallest file) to 1 (best)";
        if (text.empty() || *end != '\0') return "'" + text + "' is not a number" + accepted;
        if (!(v >= 0.0 && v <= 1.0)) return text + " is out of range" + accepted;
        return std::string();
      },
      "");
}

CLI::Validator WholeNumberFromOne() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        const char* accepted = "; accepted: a whole number of files from 1 to 4096";
        if (text.empty() || *end != '\0') return "'" + text + "' is not a whole number" + accepted;
        if (v < 1 || v > 4096) return text + " is out of range" + accepted;
        return std::string();
      },
      "");
}

class ProcessCommand : public Command {
 public:
  const char* Name() const override { return "process"; }
  const char* Description() const override {
    return "Equalise an audio file, IN to OUT, or many into a directory: IN... -o DIR";
  }

  void Run() override {
    options_.eq = ParseBands(bands_);
    options_.heard = bands_.heard;
    options_.strict = bands_.strict;
    if (!sweepText_.empty()) {
      options_.eq.sweep = ParseSweep(sweepText_);
      if (!options_.eq.AnyGiven()) {
        throw UsageError("--sweep " + sweepText_ +
                         ": no band to move; add --low-shelf, --high-shelf or --peak");
      }
    }
    if (options_.eq.sweep && !options_.quiet) {
      std::fprintf(stderr, "trieq: note: %s\n", OneLine(SweepMoves(options_.eq)).c_str());
    }
    if (gain_->count() > 0) options_.gainDb = ParseOutputGain(gainText_);
    if (!rateText_.empty()) options_.rate = static_cast<int>(ParseRate(rateText_));
    TakeLevelOptions();
    options_.dither = !noDither_;
    if (!typeText_.empty()) options_.type = ParseSampleType(typeText_);
    if (!options_.format.empty()) options_.format = ContainerName(options_.format);
    if (jobs_ > 0 && outputDir_.empty()) {
      throw UsageError("-j " + std::to_string(jobs_) +
                       ": only with -o DIR, where it sets how many of the files run at once");
    }
    JsonOutput json(jsonPath_, options_.force);
    if (json.ToStandardOutput() && outputDir_.empty() && files_.size() == 2 && files_[1] == "-") {
      throw UsageError("--json -: standard output carries the audio (OUT -); name a file for "
                       "the JSON");
    }
    json.Check(files_);
    options_.rawIn = ParseRawInput(raw_);
    InstallSignalHandlers();
    if (!outputDir_.empty()) {
      BatchOptions batch;
      batch.json = json.Enabled() ? &json : nullptr;
      batch.inputs = files_;
      batch.dir = outputDir_;
      batch.jobs = jobs_ > 0 ? jobs_ : static_cast<int>(std::thread::hardware_concurrency());
      batch.common = options_;
      const int status = ProcessBatch(batch);
      if (status != kExitOk) throw ExitStatus(status);
      return;
    }
    if (files_.size() != 2) {
      throw UsageError(files_.size() < 2 ? "only IN given: OUT is required (or -o DIR)"
                                         : std::to_string(files_.size()) +
                                               " files given: many inputs need -o DIR for "
                                               "their outputs");
    }
    options_.in = files_[0];
    options_.out = files_[1];
    ProcessSummary summary;
    try {
      summary = ProcessFile(options_);
    } catch (const UsageError& e) {
      EndJson(json, FailureJson(0, options_, kExitUsage, e.what()));
      throw;
    } catch (const RunError& e) {
      EndJson(json, FailureJson(0, options_, kExitFailure, e.what()));
      throw;
    }
    PrintSummary(options_, summary);
    EndJson(json, SummaryJson(0, options_, summary));
  }

 protected:
  // --norm and --loudness set the level after the equaliser, each alone:
  // --gain would only be undone by them.
  void TakeLevelOptions() {
    const bool peak = norm_->count() > 0;
    const bool loudness = loudness_->count() > 0;
    if (peak && loudness) {
      throw UsageError("--norm and --loudness both set the output's level; give one");
    }
    if ((peak || loudness) && gain_->count() > 0) {
      throw UsageError(std::string("--gain and ") + (peak ? "--norm" : "--loudness") +
                       " both set the output's level; give one (normalising finds the gain "
                       "itself)");
    }
    if (peak) {
      options_.level = Level::kPeak;
      options_.levelTarget = ParsePeakTarget(normText_);
    } else if (loudness) {
      options_.level = Level::kLoudness;
      options_.levelTarget = ParseLoudnessTarget(loudnessText_);
    }
  }

  void AddOptions(CLI::App& command) override {
    command
        .add_option("FILES", files_,
                    "IN OUT: the input (read, never written) and the output, whose extension "
                    "chooses the format (" + ExtensionNames() + "); or IN... with -o DIR. "
                    "- is standard input or output; an OUT that is a FIFO or a device is written "
                    "as it is")
        ->required()
        ->type_name("");
    AddBandOptions(command, bands_);
    command
        .add_option("--sweep", sweepText_,
                    "Move every enabled band's frequency from FROM to TO across the stream, "
                    "block by block (log by default); the bands' own frequencies are then not "
                    "used. A sweep that passes a frequency the library cannot design for a band "
                    "is refused: the library would keep that band's earlier design there (for "
                    "the first block, its design at the band's own frequency)")
        ->type_name("FROM:TO[:log|lin]");
    command
        .add_option("-t,--type", typeText_,
                    "Sample type of OUT instead of the input's: " + SampleTypeNames() +
                        "; or 8, 16, 24, 32 for PCM of that many bits")
        ->type_name("TYPE");
    gain_ = command.add_option("--gain", gainText_,
                    "Output gain in dB (any number from -6000 to 6000, -6 or -6dB), after the "
                    "equaliser and before the conversion to OUT's sample type: one "
                    "multiplication by 10^(DB/20) in double precision. Makes headroom for a boost "
                    "into an integer or lossy OUT")
        ->type_name("DB");
    command
        .add_option("--rate", rateText_,
                    "Sample rate of OUT in Hz, 1000 to 768000 (48000, 44.1k): IN is resampled "
                    "(libsoxr, high quality) before the equaliser, so that the bands run at this "
                    "rate. An Opus OUT at a rate Opus cannot hold gets 48000 without it")
        ->type_name("R");
    norm_ = command.add_option("--norm", normText_,
                    "Normalise the peak, after the equaliser, to DBFS (-100 to 0; -1 when "
                    "given alone, after the files or as --norm=-1): two passes, the first "
                    "measuring the equalised stream, kept in a temporary file, the second writing "
                    "it with one gain. Not with --gain or --loudness")
        ->expected(0, 1)
        ->type_name("[DBFS]");
    loudness_ = command.add_option("--loudness", loudnessText_,
                    "Normalise the integrated loudness (EBU R128), after the equaliser, to LUFS "
                    "(-70 to 0; -23 broadcast, -16 or -14 streaming), in two passes as --norm; "
                    "a peak above full scale then clips as with --gain")
        ->type_name("LUFS");
    command.add_flag("--no-dither", noDither_,
                     "Round integer samples of 16 bits or fewer without dither. By default they "
                     "get TPDF dither (two uniform values of +-1/2 step summed, from a fixed "
                     "seed: two runs give the same file); float, 24- and 32-bit and lossy "
                     "outputs, and a file copied unchanged into as many bits, get none");
    command
        .add_option("--format", options_.format,
                    "Container of OUT (or of every output with -o), whatever its name: " +
                        ExtensionNames() + "; OUT - otherwise gets the input's")
        ->type_name("NAME");
    command
        .add_option("--in-format", raw_.format,
                    "raw: read IN (every IN with -o) as raw samples, without a header, in the "
                    "machine's byte order; needs --in-rate, --in-channels and --in-type")
        ->type_name("raw");
    command.add_option("--in-rate", raw_.rate, "Sample rate of raw IN in Hz (44100, 44.1k)")
        ->type_name("R");
    command.add_option("--in-channels", raw_.channels, "Channels of raw IN, interleaved")
        ->type_name("N");
    command.add_option("--in-type", raw_.type, "Sample type of raw IN, as --type names them")
        ->type_name("TYPE");
    command
        .add_option("--quality", options_.quality,
                    "Encoder quality of a lossy OUT (Vorbis, Opus, MP3), 0 (smallest file) to 1 "
                    "(best); refused for other outputs")
        ->type_name("Q")
        ->check(NumberFromZeroToOne());
    command
        .add_option("-o,--output-dir", outputDir_,
                    "Write the output of every IN into DIR, under the input's name (with the "
                    "extension of --format, when given)")
        ->type_name("DIR");
    command
        .add_option("-j,--jobs", jobs_,
                    "With -o: files processed at once (default: the number of processors); "
                    "no progress bar when more than one runs")
        ->type_name("N")
        ->check(WholeNumberFromOne());
    command
        .add_option("--json", jsonPath_,
                    "Also write each file's summary, or its failure, as one line of JSON to "
                    "FILE ('-': standard output, unless OUT is -); see docs/json.md")
        ->type_name("FILE");
    command.add_flag("-f,--force", options_.force, "Replace OUT (and the --json file) if it exists");
    command.add_flag("-q,--quiet", options_.quiet,
                     "Print only warnings and errors: no progress bar, no summary");
    command.footer(
        "Examples:\n"
        "  trieq process in.wav out.wav --low-shelf 100:4 --peak 2k:-3:2\n"
        "  trieq process in.flac out.wav --high-shelf 8k:-6 --type float\n"
        "  trieq process in.wav swept.wav --peak 1k:9:6 --sweep 200:5k:log\n"
        "  trieq process in.wav out.wav --low-shelf 80:12 --gain -6\n"
        "  trieq process in.wav out.flac --rate 48k --peak 2k:-3:2 --loudness -23\n"
        "  sox in.wav -t wav - | trieq process - - --peak 1k:3:2 | sox -t wav - out.wav\n"
        "  trieq process *.flac -o equalised/ --high-shelf 8k:-3 -j 4");
  }

 private:
  static void EndJson(JsonOutput& json, std::string line) {
    if (!json.Enabled()) return;
    json.Add(0, std::move(line));
    json.Finish();
  }

  ProcessOptions options_;
  std::string jsonPath_;
  BandArgs bands_;
  std::string sweepText_;
  std::string typeText_;
  std::string gainText_;
  RawInputArgs raw_;
  CLI::Option* gain_ = nullptr;  // owned by the command's App
  std::string rateText_;
  std::string normText_;
  std::string loudnessText_;
  CLI::Option* norm_ = nullptr;      // owned by the command's App
  CLI::Option* loudness_ = nullptr;  // owned by the command's App
  bool noDither_ = false;
  std::vector<std::string> files_;
  std::string outputDir_;
  int jobs_ = 0;  // 0: the number of processors
};

}  // namespace

std::unique_ptr<Command> MakeProcessCommand() { return std::make_unique<ProcessCommand>(); }

}  // namespace trieq_cli
