// `trieq response`: the options and their checks, the measurement, and the
// plot, CSV or table it writes.
#include <cstdio>
#include <string>
#include <vector>

#include "band_options.h"
#include "command.h"
#include "design_checks.h"
#include "errors.h"
#include "option_parsing.h"
#include "plot.h"
#include "response.h"
#include "safe_output.h"

namespace trieq_cli {

namespace {

class ResponseCommand : public Command {
 public:
  const char* Name() const override { return "response"; }
  const char* Description() const override {
    return "Show the equaliser's magnitude response, measured through the library";
  }

  void Run() override {
    const EqSettings eq = ParseBands(bands_);
    if (!eq.AnyGiven()) {
      throw UsageError("response: no band given; add --low-shelf, --high-shelf or --peak");
    }
    if (rate_ < 1000 || rate_ > 768000) {
      throw UsageError("--rate " + std::to_string(rate_) +
                       ": out of range; accepted: a whole number of Hz from 1000 to 768000");
    }
    if (points_ < 2 || points_ > 10000) {
      throw UsageError("--points " + std::to_string(points_) +
                       ": out of range; accepted: 2 to 10000");
    }
    std::vector<double> at;
    for (const std::string& text : atTexts_) at.push_back(ParseAtFrequency(text, rate_));
    const bool table = svgPath_.empty() && csvPath_.empty();
    if (table) {
      const std::vector<double> octaves = OctaveFrequencies(rate_);
      at.insert(at.end(), octaves.begin(), octaves.end());
    }
    CheckAgainstRate(eq, rate_, 0);
    const Response r = MeasureResponse(eq, rate_, points_, at);
    if (!svgPath_.empty()) WriteTextFile(svgPath_, ResponseSvg(r));
    if (!csvPath_.empty()) WriteTextFile(csvPath_, ResponseCsv(r));
    if (table) std::fputs(ResponseTable(r).c_str(), stdout);
    if (r.wholeRunDeviationDb > 0.01) {
      std::fprintf(stderr,
                   "trieq: note: all bands in one run depart from the bands' product by up to "
                   "%.3f dB near %.1f Hz: rounding noise of the library's single-precision "
                   "filter histories, not part of the response\n",
                   r.wholeRunDeviationDb, r.wholeRunDeviationHz);
    }
  }

 protected:
  void AddOptions(CLI::App& command) override {
    AddBandOptions(command, bands_);
    command.add_option("--rate", rate_, "Sample rate in Hz, 1000 to 768000")
        ->capture_default_str()
        ->type_name("R");
    command.add_option("--svg", svgPath_, "Write the plot (10 Hz to half the rate, log axis)")
        ->type_name("FILE");
    command.add_option("--csv", csvPath_, "Write the values as CSV ('-': standard output)")
        ->type_name("FILE");
    command.add_option("--points", points_, "Frequencies on the log axis, 2 to 10000")
        ->capture_default_str();
    command.add_option("--at", atTexts_, "Also evaluate at these frequencies (0 to half the rate)")
        ->type_name("FREQ")
        ->delimiter(',');
    command.footer(
        "Without --svg or --csv a table of octave frequencies is printed.\n"
        "Example:\n"
        "  trieq response --low-shelf 100:6 --peak 1k:-6:2 --svg eq.svg --csv eq.csv");
  }

 private:
  BandArgs bands_;
  unsigned rate_ = 44100;
  int points_ = 481;
  std::string svgPath_;
  std::string csvPath_;
  std::vector<std::string> atTexts_;
};

}  // namespace

std::unique_ptr<Command> MakeResponseCommand() { return std::make_unique<ResponseCommand>(); }

}  // namespace trieq_cli
