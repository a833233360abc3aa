// `trieq response`: the options and their checks, the measurement, and the
// plot, CSV or table it writes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/command.h"
#include "base/errors.h"
#include "base/messages.h"
#include "equaliser/band_options.h"
#include "equaliser/band_shape.h"
#include "equaliser/design_checks.h"
#include "equaliser/option_parsing.h"
#include "files/output_checks.h"
#include "files/text_file.h"
#include "reports/plot.h"
#include "reports/response.h"
#include "reports/response_json.h"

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
    if (csvPath_ == "-" && jsonPath_ == "-") {
      throw UsageError("--json -: standard output carries the CSV (--csv -); name a file for "
                       "one of them");
    }
    // The table goes to standard output unless the CSV or the JSON does:
    // always without --svg, --csv and --json, and with --svg alone when --at
    // asks for values.
    const bool table =
        csvPath_.empty() && jsonPath_.empty() && (svgPath_.empty() || !at.empty());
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
    if (!jsonPath_.empty() && jsonPath_ != "-") CheckOutputPath(jsonPath_, "--json", force_);
    Response r = MeasureResponse(realised.library, rate, points, rows);
    for (ResponseCurve& curve : r.curves) {
      if (!curve.total) curve.label = realised.labels[BandIndex(curve.band)];
    }
    if (!svgPath_.empty()) {
      WriteTextFile(svgPath_, ResponseSvg(r), force_);
      SayWritten(svgPath_, "the plot", r);
    }
    if (!csvPath_.empty()) {
      WriteTextFile(csvPath_, ResponseCsv(r), force_);
      if (csvPath_ != "-") SayWritten(csvPath_, "the values", r);
    }
    if (!jsonPath_.empty()) {
      WriteTextFile(jsonPath_, ResponseJson(eq, r), force_);
      if (jsonPath_ != "-") SayWritten(jsonPath_, "the values as JSON", r);
    }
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
    command
        .add_option("--json", jsonPath_,
                    "Write the values as one JSON object ('-': standard output); see docs/json.md")
        ->type_name("FILE");
    command.add_flag("-f,--force", force_,
                     "Replace the --svg, --csv and --json files if they exist");
    command.add_flag("-q,--quiet", quiet_,
                     "Print only warnings and errors: no line for each file written");
    command.footer(
        "Without --csv or --json a table is printed: the octave frequencies and the --at ones without\n"
        "--svg, the --at ones alone with it.\n"
        "Example:\n"
        "  trieq response --low-shelf 100:6 --peak 1k:-6:2 --svg eq.svg --csv eq.csv");
  }

 private:
  // One line on standard error (standard output may hold the table or the
  // CSV) for each file written: "r.svg: the plot, 481 frequencies from 10 Hz
  // to 22050 Hz at 44100 Hz".
  void SayWritten(const std::string& path, const char* what, const Response& r) const {
    if (quiet_ || r.frequencies.empty()) return;
    std::fprintf(stderr, "%s: %s, %zu frequencies from %s to %s at %u Hz\n",
                 OneLine(path).c_str(), what, r.frequencies.size(),
                 Hz(r.frequencies.front()).c_str(), Hz(r.frequencies.back()).c_str(),
                 r.sampleRate);
  }

  BandArgs bands_;
  std::string rateText_ = "44100";
  std::string pointsText_ = "481";
  bool force_ = false;
  bool quiet_ = false;
  std::string svgPath_;
  std::string csvPath_;
  std::string jsonPath_;
  std::vector<std::string> atTexts_;
};

}  // namespace

std::unique_ptr<Command> MakeResponseCommand() { return std::make_unique<ResponseCommand>(); }

}  // namespace trieq_cli
