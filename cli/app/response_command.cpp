// `trieq response`: the options and their checks, the measurement, and the
// plot, CSV or table it writes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/command.h"
#include "base/errors.h"
#include "equaliser/band_options.h"
#include "equaliser/band_shape.h"
#include "equaliser/design_checks.h"
#include "equaliser/option_parsing.h"
#include "files/output_checks.h"
#include "files/text_file.h"
#include "reports/plot.h"
#include "reports/response.h"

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
    const uint32_t rate = ParseRate(rateText_);
    const int points = ParsePoints(pointsText_);
    std::vector<double> at;
    for (const std::string& text : atTexts_) at.push_back(ParseAtFrequency(text, rate));
    // The table goes to standard output unless the CSV does: always without
    // --svg and --csv, and with --svg alone when --at asks for values.
    const bool table = csvPath_.empty() && (svgPath_.empty() || !at.empty());
    std::vector<double> rows = at;
    if (table && svgPath_.empty()) {
      const std::vector<double> octaves = OctaveFrequencies(rate);
      rows.insert(rows.end(), octaves.begin(), octaves.end());
    }
    CheckAgainstRate(eq, rate, 0);
    const RealisedBands realised = RealiseBands(eq, rate, 0, MeaningOf(bands_));
    ReportRealised(realised, bands_.strict, false);
    if (table && svgPath_.empty()) {
      // Where a band departs, its typed frequency and its extreme are rows.
      for (double f : realised.departures) {
        if (std::find(rows.begin(), rows.end(), f) == rows.end()) rows.push_back(f);
      }
    }
    // Every file is checked before any work, by the rule OUT of process has.
    if (!svgPath_.empty()) CheckOutputPath(svgPath_, "--svg", force_);
    if (!csvPath_.empty() && csvPath_ != "-") CheckOutputPath(csvPath_, "--csv", force_);
    Response r = MeasureResponse(realised.library, rate, points, rows);
    for (ResponseCurve& curve : r.curves) {
      if (!curve.total) curve.label = realised.labels[BandIndex(curve.band)];
    }
    if (!svgPath_.empty()) WriteTextFile(svgPath_, ResponseSvg(r), force_);
    if (!csvPath_.empty()) WriteTextFile(csvPath_, ResponseCsv(r), force_);
    if (table) std::fputs(ResponseTable(r, rows).c_str(), stdout);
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
    command.add_option("--rate", rateText_, "Sample rate in Hz, 1000 to 768000 (48000, 44.1k)")
        ->capture_default_str()
        ->type_name("R");
    command.add_option("--svg", svgPath_, "Write the plot (10 Hz to half the rate, log axis)")
        ->type_name("FILE");
    command.add_option("--csv", csvPath_, "Write the values as CSV ('-': standard output)")
        ->type_name("FILE");
    command.add_option("--points", pointsText_, "Frequencies on the log axis, 2 to 10000")
        ->capture_default_str()
        ->type_name("N");
    command
        .add_option("--at", atTexts_,
                    "Also evaluate at these frequencies (0 to half the rate; 1k,2.5k): rows of "
                    "the table and of the CSV")
        ->type_name("FREQ")
        ->delimiter(',');
    command.add_flag("-f,--force", force_, "Replace the --svg and --csv files if they exist");
    command.footer(
        "Without --csv a table is printed: the octave frequencies and the --at ones without\n"
        "--svg, the --at ones alone with it.\n"
        "Example:\n"
        "  trieq response --low-shelf 100:6 --peak 1k:-6:2 --svg eq.svg --csv eq.csv");
  }

 private:
  BandArgs bands_;
  std::string rateText_ = "44100";
  std::string pointsText_ = "481";
  bool force_ = false;
  std::string svgPath_;
  std::string csvPath_;
  std::vector<std::string> atTexts_;
};

}  // namespace

std::unique_ptr<Command> MakeResponseCommand() { return std::make_unique<ResponseCommand>(); }

}  // namespace trieq_cli
