// trieq: the command-line host of the trieq equaliser library.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_file.h"
#include "demo.h"
#include "plot.h"
#include "process.h"
#include "response.h"
#include "settings.h"

#ifndef TRIEQ_VERSION
#define TRIEQ_VERSION "unknown"
#endif

namespace {

using namespace trieq_cli;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

// The band options as typed; parsed by our own rules for clear messages.
struct BandArgs {
  std::string lowShelf;
  std::string highShelf;
  std::string peak;
};

void AddBandOptions(CLI::App* app, BandArgs& args) {
  app->add_option("--low-shelf", args.lowShelf,
                  "Low shelf FREQ:GAIN, e.g. 100:6 (frequency in Hz, k suffix allowed; gain in "
                  "whole dB, -24 to 24; 0 leaves the band off). Full gain near 0.8 x FREQ, half "
                  "of it (in dB) at 1.6 to 2 x FREQ")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  app->add_option("--high-shelf", args.highShelf,
                  "High shelf FREQ:GAIN, e.g. 8k:-3. Full gain near 1.43 x FREQ; from 4 dB up, "
                  "3 dB short of it at FREQ")
      ->type_name("FREQ:GAIN")
      ->group("Bands");
  app->add_option("--peak", args.peak,
                  "Peak FREQ:GAIN:Q, e.g. 1k:-4:2 (Q the sharpness, a whole number 1 to 18). "
                  "Width 3 dB below the top: Q 1.42 (1 octave) at 1, 2.46 at 2, 18.6 at 18; "
                  "see 'man trieq'")
      ->type_name("FREQ:GAIN:Q")
      ->group("Bands");
}

EqSettings ParseBands(const BandArgs& args) {
  EqSettings eq;
  if (!args.lowShelf.empty()) eq.lowShelf = ParseBand(BandKind::kLowShelf, args.lowShelf);
  if (!args.highShelf.empty()) eq.highShelf = ParseBand(BandKind::kHighShelf, args.highShelf);
  if (!args.peak.empty()) eq.peak = ParseBand(BandKind::kPeak, args.peak);
  return eq;
}

std::string TypeNames() {
  std::string names;
  for (const SampleType& t : SampleTypes()) names += std::string(names.empty() ? "" : ", ") + t.name;
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"trieq " TRIEQ_VERSION
               ": a three-band equaliser (low shelf, high shelf, peak) for audio files"};
  app.name("trieq");
  app.set_version_flag("--version", "trieq " TRIEQ_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 usage or parameter error, 2 failure while processing.\n"
      "Run 'trieq COMMAND --help' for a command's options.");

  // process
  CLI::App* process = app.add_subcommand("process", "Equalise one audio file: IN to OUT");
  ProcessOptions options;
  BandArgs processBands;
  std::string sweepText;
  std::string typeText;
  process->add_option("IN", options.in, "Input audio file (read, never written)")->required();
  process->add_option("OUT", options.out,
                      "Output audio file; its extension chooses the format (.wav, .flac, .aiff, "
                      ".ogg, ...), else the input's is kept")
      ->required();
  AddBandOptions(process, processBands);
  process->add_option("--sweep", sweepText,
                      "Move every enabled band's frequency from FROM to TO across the stream, "
                      "block by block (log by default); the bands' own frequencies are then not "
                      "used")
      ->type_name("FROM:TO[:log|lin]");
  process->add_option("-t,--type", typeText,
                      "Sample type of OUT instead of the input's: " + TypeNames())
      ->type_name("TYPE");
  process->add_flag("-f,--force", options.force, "Replace OUT if it exists");
  process->add_flag("-q,--quiet", options.quiet, "No progress bar");
  process->footer(
      "Examples:\n"
      "  trieq process in.wav out.wav --low-shelf 100:4 --peak 3k:-3:2\n"
      "  trieq process in.flac out.wav --high-shelf 8k:-6 --type float\n"
      "  trieq process in.wav swept.wav --peak 1k:9:6 --sweep 200:5k:log");

  // response
  CLI::App* response = app.add_subcommand(
      "response", "Show the equaliser's magnitude response, measured through the library");
  BandArgs responseBands;
  unsigned rate = 44100;
  int points = 481;
  std::string svgPath;
  std::string csvPath;
  std::vector<std::string> atTexts;
  AddBandOptions(response, responseBands);
  response->add_option("--rate", rate, "Sample rate in Hz, 1000 to 768000")
      ->capture_default_str()
      ->type_name("R");
  response->add_option("--svg", svgPath, "Write the plot (10 Hz to half the rate, log axis)")
      ->type_name("FILE");
  response->add_option("--csv", csvPath, "Write the values as CSV ('-': standard output)")
      ->type_name("FILE");
  response->add_option("--points", points, "Frequencies on the log axis, 2 to 10000")
      ->capture_default_str();
  response->add_option("--at", atTexts, "Also evaluate at these frequencies (0 to half the rate)")
      ->type_name("FREQ")
      ->delimiter(',');
  response->footer(
      "Without --svg or --csv a table of octave frequencies is printed.\n"
      "Example:\n"
      "  trieq response --low-shelf 100:6 --peak 1k:-6:2 --svg eq.svg --csv eq.csv");

  // demo
  CLI::App* demo = app.add_subcommand(
      "demo", "Equalise a synthetic stereo signal with a default setting and show what changed");
  std::string demoDir = "trieq-demo";
  demo->add_option("DIR", demoDir, "Where the demo's files go (made when missing)")
      ->capture_default_str();

  const std::string first = argc > 1 ? argv[1] : "";
  if (!first.empty() && first[0] != '-' && first != "process" && first != "response" &&
      first != "demo") {
    std::fprintf(stderr,
                 "trieq: unknown command '%s'; accepted: process, response, demo\n"
                 "Run with --help for more information.\n",
                 argv[1]);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  try {
    if (*process) {
      options.eq = ParseBands(processBands);
      if (!sweepText.empty()) options.eq.sweep = ParseSweep(sweepText);
      if (!typeText.empty()) options.type = ParseSampleType(typeText);
      InstallSignalHandlers();
      const ProcessSummary summary = ProcessFile(options);
      PrintSummary(options, summary);
    } else if (*response) {
      EqSettings eq = ParseBands(responseBands);
      if (!eq.AnyGiven()) {
        throw UsageError("response: no band given; add --low-shelf, --high-shelf or --peak");
      }
      if (rate < 1000 || rate > 768000) {
        throw UsageError("--rate " + std::to_string(rate) +
                         ": out of range; accepted: a whole number of Hz from 1000 to 768000");
      }
      if (points < 2 || points > 10000) {
        throw UsageError("--points " + std::to_string(points) +
                         ": out of range; accepted: 2 to 10000");
      }
      std::vector<double> at;
      for (const std::string& text : atTexts) {
        // 0 Hz is allowed here: the response at DC.
        char* end = nullptr;
        const double zero = std::strtod(text.c_str(), &end);
        const bool isZero = !text.empty() && *end == '\0' && zero == 0.0;
        const double f = isZero ? 0.0 : ParseFrequency(text, "--at " + text);
        if (f > rate / 2.0) {
          throw UsageError("--at " + text + ": out of range; accepted: 0 Hz up to half the " +
                           "sample rate (" + std::to_string(rate / 2.0) + " Hz)");
        }
        at.push_back(f);
      }
      if (svgPath.empty() && csvPath.empty()) {
        const std::vector<double> octaves = OctaveFrequencies(rate);
        at.insert(at.end(), octaves.begin(), octaves.end());
      }
      CheckAgainstRate(eq, rate, 0);
      const Response r = MeasureResponse(eq, rate, points, at);
      if (!svgPath.empty()) WriteTextFile(svgPath, ResponseSvg(r));
      if (!csvPath.empty()) WriteTextFile(csvPath, ResponseCsv(r));
      if (svgPath.empty() && csvPath.empty()) std::fputs(ResponseTable(r).c_str(), stdout);
      if (r.wholeRunDeviationDb > 0.01) {
        std::fprintf(stderr,
                     "trieq: note: all bands in one run depart from the bands' product by up to "
                     "%.3f dB near %.1f Hz: rounding noise of the library's single-precision "
                     "filter histories, not part of the response\n",
                     r.wholeRunDeviationDb, r.wholeRunDeviationHz);
      }
    } else if (*demo) {
      InstallSignalHandlers();
      RunDemo(demoDir);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trieq: %s\n", e.what());
    return kExitUsage;
  } catch (const RunError& e) {
    std::fprintf(stderr, "trieq: %s\n", e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trieq: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}
