// `trieq response` and `trieq demo` end to end: the measured response against
// what the designs promise and against the designed coefficients themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "engine/channel_eq.h"
#include "library_host.h"

namespace cli_test {
namespace {

struct Csv {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;

  size_t Column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  // The value in `column` on the row of frequency `hz`.
  double At(const std::string& column, double hz) const {
    for (const auto& row : rows) {
      if (std::fabs(row[0] - hz) <= 1e-9 * std::max(1.0, hz)) return row[Column(column)];
    }
    ADD_FAILURE() << "no row for " << hz << " Hz";
    return NAN;
  }
};

Csv ParseCsv(const std::string& text) {
  Csv csv;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::istringstream header(line);
  for (std::string cell; std::getline(header, cell, ',');) csv.columns.push_back(cell);
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    csv.rows.push_back(row);
  }
  return csv;
}

Csv Measure(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"response", "--csv", "-"};
  args.insert(args.end(), options.begin(), options.end());
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return ParseCsv(r.out);
}

double Db(double linear) { return 20.0 * std::log10(linear); }

// What the designs promise, at 44100 Hz (the high shelf at half the rate, the
// low shelf at 0 Hz, the peak's extreme at atan(w0 T / 2) / (pi T) = 996.6355 Hz
// and its band-edge image at 814.6618 Hz, where it passes GB).
struct Promise {
  std::vector<std::string> band;
  const char* column;
  double hz;
  double db;
  double tolerance;
};

const Promise kPromises[] = {
    {{"--low-shelf", "1000:6"}, "low_shelf_db", 0.0, 6.0, 5e-4},
    {{"--low-shelf", "1000:6"}, "low_shelf_db", 10.0, 6.0, 2e-3},
    {{"--low-shelf", "1000:6"}, "low_shelf_db", 22050.0, 0.0, 5e-4},
    {{"--low-shelf", "1000:-6"}, "low_shelf_db", 0.0, -6.0, 5e-4},
    {{"--high-shelf", "1000:6"}, "high_shelf_db", 22050.0, 6.0, 5e-4},
    {{"--high-shelf", "1000:6"}, "high_shelf_db", 0.0, 0.0, 5e-4},
    {{"--high-shelf", "1000:-12"}, "high_shelf_db", 22050.0, -12.0, 5e-4},
    {{"--peak", "1000:6:2"}, "peak_db", 996.6355, 6.0, 5e-4},
    {{"--peak", "1000:6:2"}, "peak_db", 1000.0, 5.9982, 5e-4},
    {{"--peak", "1000:6:2"}, "peak_db", 814.6618, Db(1.410863513), 5e-4},
    {{"--peak", "1000:-6:2"}, "peak_db", 996.6355, -6.0, 5e-4},
    {{"--peak", "1000:-6:2"}, "peak_db", 814.6618, Db(0.708785783), 5e-4},
    {{"--peak", "1000:4:2"}, "peak_db", 1000.0, 3.9965, 5e-4},
    {{"--peak", "1000:3:2"}, "peak_db", 814.6618, Db(1.2), 5e-4},
    {{"--peak", "1000:6:2"}, "peak_db", 0.0, 0.0, 5e-4},
    {{"--peak", "1000:6:2"}, "peak_db", 22050.0, 0.0, 5e-4},
};

TEST(Response, KeepsTheDesignsPromises) {
  for (const Promise& p : kPromises) {
    std::ostringstream trace;
    trace << p.band[0] << " " << p.band[1] << " at " << p.hz << " Hz";
    SCOPED_TRACE(trace.str());
    std::vector<std::string> options = p.band;
    options.insert(options.end(), {"--rate", "44100", "--at", std::to_string(p.hz)});
    const Csv csv = Measure(options);
    EXPECT_NEAR(csv.At(p.column, p.hz), p.db, p.tolerance);
    // One band: the total is that band.
    EXPECT_NEAR(csv.At("total_db", p.hz), csv.At(p.column, p.hz), 1e-9);
  }
}

// |H| in dB of the section the library designs for these settings.
double DesignedDb(const trieq::IirSection& s, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
  const double* b = s.NumCoeffs();
  const double* a = s.DenCoeffs();
  const std::complex<double> num = b[0] + b[1] * z1 + b[2] * z1 * z1;
  const std::complex<double> den = 1.0 + a[0] * z1 + a[1] * z1 * z1;
  return Db(std::abs(num / den));
}

TEST(Response, MatchesTheDesignedSectionsEverywhere) {
  // The library keeps each section's past values in single precision; where
  // a section's poles sit close to z = 1 (a low, sharp or deep band), that
  // rounding shows in its impulse response, and so in the measurement.
  struct Case {
    unsigned rate;
    double lowFreq;
    int lowGain;
    double highFreq;
    int highGain;
    double peakFreq;
    int peakGain;
    int peakQ;
    double tolerance;  // dB
  };
  const Case cases[] = {
      {44100, 1000, 6, 1000, 6, 1000, 6, 2, 1e-4},
      {44100, 100, -6, 8000, 4, 3000, -9, 4, 1e-3},
      {192000, 300, 24, 2000, -24, 10000, -24, 1, 5e-4},
      {48000, 20, -12, 15000, 10, 60, 9, 18, 0.02},  // a sharp peak at 60 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto band = [](double f, int g) { return std::to_string(f) + ":" + std::to_string(g); };
    const Csv csv = Measure({"--rate", std::to_string(c.rate), "--points", "300", "--low-shelf",
                             band(c.lowFreq, c.lowGain), "--high-shelf", band(c.highFreq, c.highGain),
                             "--peak", band(c.peakFreq, c.peakGain) + ":" + std::to_string(c.peakQ)});
    ASSERT_EQ(csv.columns, (std::vector<std::string>{"frequency_hz", "low_shelf_db",
                                                     "high_shelf_db", "peak_db", "total_db"}));
    ASSERT_EQ(csv.rows.size(), 300u);
    EXPECT_DOUBLE_EQ(csv.rows.front()[0], 10.0);
    EXPECT_DOUBLE_EQ(csv.rows.back()[0], c.rate / 2.0);

    trieq::ChannelEq* eq = trieq::ChannelEq::Create(c.rate);
    ASSERT_NE(eq, nullptr);
    ASSERT_EQ(eq->DesignLowShelf(c.lowGain, static_cast<float>(c.lowFreq)), 0);
    ASSERT_EQ(eq->DesignHighShelf(c.highGain, static_cast<float>(c.highFreq)), 0);
    ASSERT_EQ(eq->DesignPeak(c.peakGain, static_cast<float>(c.peakFreq), c.peakQ), 0);
    double worst = 0.0;
    std::string where;
    for (const auto& row : csv.rows) {
      const double f = row[0];
      const double designed[4] = {DesignedDb(eq->LowShelf(), f, c.rate),
                                  DesignedDb(eq->HighShelf(), f, c.rate),
                                  DesignedDb(eq->Peak(), f, c.rate), 0.0};
      const double total = designed[0] + designed[1] + designed[2];
      for (int k = 0; k < 4; ++k) {
        const double want = k == 3 ? total : designed[k];
        if (std::fabs(row[1 + k] - want) > worst) {
          worst = std::fabs(row[1 + k] - want);
          where = csv.columns[1 + k] + " at " + std::to_string(f) + " Hz: measured " +
                  std::to_string(row[1 + k]) + ", designed " + std::to_string(want);
        }
      }
    }
    trieq::ChannelEq::Destroy(eq);
    EXPECT_LT(worst, c.tolerance) << where;
    std::printf("  %u Hz: largest difference %.3g dB (%s)\n", c.rate, worst, where.c_str());
  }
}

TEST(Response, WritesAPlotAndATable) {
  TempDir dir;
  const std::string svg = dir / "eq.svg";
  const std::string csv = dir / "eq.csv";
  CliResult r = RunCli({"response", "--low-shelf", "1k:6", "--high-shelf", "8k:-4", "--peak",
                        "2.5k:3:4", "--svg", svg, "--csv", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"eq.csv", "eq.svg"}));
  const std::string plot = ReadBytes(svg);
  EXPECT_EQ(plot.rfind("<?xml", 0), 0u);
  EXPECT_NE(plot.find("</svg>"), std::string::npos);
  for (const char* text : {"low shelf 1 kHz +6 dB", "high shelf 8 kHz -4 dB", "peak 2.5 kHz +3 dB q 4",
                           ">total<", "Frequency (Hz)", "Gain (dB)", ">10<", ">1k<", ">20k<"}) {
    EXPECT_NE(plot.find(text), std::string::npos) << text;
  }
  size_t curves = 0;
  for (size_t at = plot.find("<polyline"); at != std::string::npos; at = plot.find("<polyline", at + 1)) {
    ++curves;
  }
  EXPECT_EQ(curves, 4u);
  EXPECT_EQ(ParseCsv(ReadBytes(csv)).rows.size(), 481u);

  // Without files: a table on standard output.
  r = RunCli({"response", "--low-shelf", "1000:6"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("low shelf 1 kHz +6 dB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("+6.01 dB"), std::string::npos) << r.out;
}

TEST(Response, SignalWhileWritingLeavesNoTemporaryFile) {
  // SIGINT comes as the plot's temporary file is made; trieq response has no
  // handler, so the signal ends it once the plot is whole and in place.
  TempDir dir;
  const CliResult r =
      RunCliInterruptedAtTemporary({"response", "--peak", "2.5k:3:4", "--svg", dir / "eq.svg"});
  EXPECT_EQ(r.signal, SIGINT) << r.status << " " << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"eq.svg"});
  TempDir plain;
  ASSERT_EQ(RunCli({"response", "--peak", "2.5k:3:4", "--svg", plain / "eq.svg"}).status, 0);
  EXPECT_TRUE(ReadBytes(dir / "eq.svg") == ReadBytes(plain / "eq.svg"))
      << "the plot is not the one an uninterrupted run writes";
}

TEST(Response, RefusesWhatTheDesignsRefuse) {
  // A 24 dB low shelf has no design above 0.308303 x the rate (13596 Hz at 44100 Hz).
  CliResult r = RunCli({"response", "--low-shelf", "14k:24", "--csv", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("accepted for this gain: above 0 Hz up to 1359"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunCli({"response", "--low-shelf", "13.5k:24", "--csv", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// ------------------------------------------------------------ the demo

TEST(Demo, WritesItsFilesAndSaysWhatChanged) {
  TempDir dir;
  const std::string where = dir / "demo";
  const CliResult r = RunCli({"demo", where});
  ASSERT_EQ(r.status, 0) << r.err;
  const Audio in = ReadAudio(where + "/demo-input.wav");
  const Audio out = ReadAudio(where + "/demo-output.wav");
  EXPECT_EQ(in.channels, 2);
  EXPECT_EQ(in.sampleRate, 48000);
  EXPECT_EQ(in.Frames(), 8 * 48000);
  EXPECT_EQ(out.format, in.format);

  // The output is the library's work on the input with the default setting.
  Bands defaults;
  defaults.lowShelfFreq = 100.0f;
  defaults.lowShelfGain = 6;
  defaults.highShelfFreq = 8000.0f;
  defaults.highShelfGain = 4;
  defaults.peakFreq = 1000.0f;
  defaults.peakGain = -6;
  defaults.peakQ = 2;
  EXPECT_EQ(out.samples, LibraryOutput(in.samples, 2, 48000, defaults));

  const std::string svg = ReadBytes(where + "/demo-response.svg");
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_EQ(ParseCsv(ReadBytes(where + "/demo-response.csv")).columns.size(), 5u);

  // One row per band; the measured change agrees with the response.
  for (const char* band : {"low shelf 100 Hz +6 dB", "peak 1 kHz -6 dB q 2", "high shelf 8 kHz +4 dB"}) {
    const size_t at = r.out.find(band);
    ASSERT_NE(at, std::string::npos) << band << "\n" << r.out;
    const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
    // ... dBFS <output> dBFS <change> dB <expected> dB
    std::vector<double> numbers;
    std::istringstream words(row.substr(std::string(band).size()));
    for (std::string w; words >> w;) {
      try {
        size_t used = 0;
        const double v = std::stod(w, &used);
        if (used == w.size()) numbers.push_back(v);
      } catch (const std::exception&) {
      }
    }
    ASSERT_GE(numbers.size(), 4u) << row;
    const double change = numbers[numbers.size() - 2];
    const double expected = numbers[numbers.size() - 1];
    EXPECT_NEAR(change, expected, 0.5) << row;
    EXPECT_GT(std::fabs(change), 2.0) << row;
  }
}

}  // namespace
}  // namespace cli_test
