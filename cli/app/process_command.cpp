// `trieq process IN OUT` and `trieq process IN... -o DIR`: the options, then
// ProcessFile or ProcessBatch.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/process.h"
#include "app/raw_input.h"
#include "app/summary.h"
#include "audio/sample_formats.h"
#include "base/command.h"
#include "base/errors.h"
#include "equaliser/band_options.h"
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
    if (!sweepText_.empty()) {
      options_.eq.sweep = ParseSweep(sweepText_);
      if (!options_.eq.AnyGiven()) {
        throw UsageError("--sweep " + sweepText_ +
                         ": no band to move; add --low-shelf, --high-shelf or --peak");
      }
    }
    if (gain_->count() > 0) options_.gainDb = ParseOutputGain(gainText_);
    options_.dither = !noDither_;
    if (!typeText_.empty()) options_.type = ParseSampleType(typeText_);
    if (!options_.format.empty()) ParseContainer(options_.format);
    options_.rawIn = ParseRawInput(raw_);
    InstallSignalHandlers();
    if (!outputDir_.empty()) {
      BatchOptions batch;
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
    const ProcessSummary summary = ProcessFile(options_);
    PrintSummary(options_, summary);
  }

 protected:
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
                    "Sample type of OUT instead of the input's: " + SampleTypeNames())
        ->type_name("TYPE");
    gain_ = command.add_option("--gain", gainText_,
                    "Output gain in dB (any number from -6000 to 6000, -6 or -6dB), after the "
                    "equaliser and before the conversion to OUT's sample type: one "
                    "multiplication by 10^(DB/20) in double precision. Makes headroom for a boost "
                    "into an integer or lossy OUT")
        ->type_name("DB");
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
    command.add_flag("-f,--force", options_.force, "Replace OUT if it exists");
    command.add_flag("-q,--quiet", options_.quiet,
                     "Print only warnings and errors: no progress bar, no summary");
    command.footer(
        "Examples:\n"
        "  trieq process in.wav out.wav --low-shelf 100:4 --peak 3k:-3:2\n"
        "  trieq process in.flac out.wav --high-shelf 8k:-6 --type float\n"
        "  trieq process in.wav swept.wav --peak 1k:9:6 --sweep 200:5k:log\n"
        "  trieq process in.wav out.wav --low-shelf 80:12 --gain -6\n"
        "  sox in.wav -t wav - | trieq process - - --peak 1k:3:2 | sox -t wav - out.wav\n"
        "  trieq process *.flac -o equalised/ --high-shelf 8k:-3 -j 4");
  }

 private:
  ProcessOptions options_;
  BandArgs bands_;
  std::string sweepText_;
  std::string typeText_;
  std::string gainText_;
  RawInputArgs raw_;
  CLI::Option* gain_ = nullptr;  // owned by the command's App
  bool noDither_ = false;
  std::vector<std::string> files_;
  std::string outputDir_;
  int jobs_ = 0;  // 0: the number of processors
};

}  // namespace

std::unique_ptr<Command> MakeProcessCommand() { return std::make_unique<ProcessCommand>(); }

}  // namespace trieq_cli
