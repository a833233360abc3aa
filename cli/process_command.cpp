// `trieq process IN OUT`: the options, then ProcessFile.
#include <string>

#include "band_options.h"
#include "command.h"
#include "errors.h"
#include "option_parsing.h"
#include "process.h"
#include "safe_output.h"
#include "sample_formats.h"

namespace trieq_cli {

namespace {

class ProcessCommand : public Command {
 public:
  const char* Name() const override { return "process"; }
  const char* Description() const override { return "Equalise one audio file: IN to OUT"; }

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
    InstallSignalHandlers();
    const ProcessSummary summary = ProcessFile(options_);
    PrintSummary(options_, summary);
  }

 protected:
  void AddOptions(CLI::App& command) override {
    command.add_option("IN", options_.in, "Input audio file (read, never written)")->required();
    command
        .add_option("OUT", options_.out,
                    "Output audio file; its extension chooses the format (.wav, .flac, .aiff, "
                    ".ogg, ...), else the input's is kept")
        ->required();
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
    command.add_flag("-f,--force", options_.force, "Replace OUT if it exists");
    command.add_flag("-q,--quiet", options_.quiet,
                     "Print only warnings and errors: no progress bar, no summary");
    command.footer(
        "Examples:\n"
        "  trieq process in.wav out.wav --low-shelf 100:4 --peak 3k:-3:2\n"
        "  trieq process in.flac out.wav --high-shelf 8k:-6 --type float\n"
        "  trieq process in.wav swept.wav --peak 1k:9:6 --sweep 200:5k:log\n"
        "  trieq process in.wav out.wav --low-shelf 80:12 --gain -6");
  }

 private:
  ProcessOptions options_;
  BandArgs bands_;
  std::string sweepText_;
  std::string typeText_;
  std::string gainText_;
  CLI::Option* gain_ = nullptr;  // owned by the command's App
  bool noDither_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeProcessCommand() { return std::make_unique<ProcessCommand>(); }

}  // namespace trieq_cli
