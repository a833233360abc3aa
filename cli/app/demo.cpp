#include "app/demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/process.h"
#include "audio/dither.h"
#include "audio/input_file.h"
#include "audio/output_file.h"
#include "base/errors.h"
#include "base/paths.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"
#include "files/output_checks.h"
#include "files/text_file.h"
#include "hostkit/impulse.h"
#include "hostkit/fourier.h"
#include "reports/plot.h"
#include "reports/response.h"

namespace trieq_cli {

namespace {

constexpr int kRate = 48000;
constexpr int kSegmentFrames = 4 * kRate;  // noise, then sweep (left); the other way round (right)
constexpr double kNoiseRms = 0.1;          // -20 dBFS
constexpr double kSweepAmplitude = 0.25;   // -12 dBFS
constexpr double kSweepFrom = 20.0;
constexpr double kSweepTo = 20000.0;

// The dither's generator from a fixed seed of its own, so every demo run
// makes the same signal.
class Noise {
 public:
  double Next() {  // uniform in [-1, 1), the top 53 bits
    return static_cast<double>(bits_.Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  Xorshift64Star bits_{0x9E3779B97F4A7C15ull};
};

// 10 ms raised-cosine fades at both ends of a segment.
double Fade(int i, int length) {
  const int fade = kRate / 100;
  const int edge = std::min(i, length - 1 - i);
  if (edge >= fade) return 1.0;
  return 0.5 - 0.5 * std::cos(M_PI * edge / fade);
}

std::vector<float> NoiseSegment(Noise& noise) {
  std::vector<float> s(kSegmentFrames);
  const double amplitude = kNoiseRms * std::sqrt(3.0);  // uniform noise of that RMS
  for (int i = 0; i < kSegmentFrames; ++i) {
    s[i] = static_cast<float>(amplitude * noise.Next() * Fade(i, kSegmentFrames));
  }
  return s;
}

std::vector<float> SweepSegment() {
  std::vector<float> s(kSegmentFrames);
  const double duration = static_cast<double>(kSegmentFrames) / kRate;
  const double k = std::log(kSweepTo / kSweepFrom);
  for (int i = 0; i < kSegmentFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2.0 * M_PI * kSweepFrom * duration / k * (std::exp(t / duration * k) - 1.0);
    s[i] = static_cast<float>(kSweepAmplitude * std::sin(phase) * Fade(i, kSegmentFrames));
  }
  return s;
}

constexpr int kFftSize = 8192;

// The FFT bins whose frequencies lie in [lo, hi).
std::vector<int> BinsBetween(double lo, double hi) {
  std::vector<int> bins;
  for (int b = 1; b < kFftSize / 2; ++b) {
    const double f = static_cast<double>(b) * kRate / kFftSize;
    if (f >= lo && f < hi) bins.push_back(b);
  }
  return bins;
}

// Mean power (dBFS) of channel `channel` of frames [begin, end) in the given
// bins, from Hann-windowed spectra of kFftSize frames, half overlapping.
double BandLevelDb(const std::vector<float>& interleaved, int channels, int channel, int begin,
                   int end, const std::vector<int>& bins) {
  std::vector<double> window(kFftSize);
  double windowPower = 0.0;
  for (int i = 0; i < kFftSize; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize);
    windowPower += window[i] * window[i];
  }
  double power = 0.0;
  int frames = 0;
  std::vector<double> a(kFftSize);
  trieq_hostkit::FourierPower fourier(kFftSize);
  for (int start = begin; start + kFftSize <= end; start += kFftSize / 2) {
    for (int i = 0; i < kFftSize; ++i) {
      a[i] = window[i] * interleaved[static_cast<size_t>(start + i) * channels + channel];
    }
    const std::vector<double>& bin = fourier.Of(a.data());
    for (int b : bins) power += 2.0 * bin[b] / (windowPower * kFftSize);
    ++frames;
  }
  return 10.0 * std::log10(power / frames);
}

// What white noise should gain in those bins: the mean of |H|^2 there.
double MeanResponseDb(const std::vector<float>& h, const std::vector<int>& bins) {
  double sum = 0.0;
  for (int b : bins) {
    sum += std::pow(10.0, trieq_hostkit::MagnitudeDb(h, static_cast<double>(b) * kRate / kFftSize, kRate) / 10.0);
  }
  return 10.0 * std::log10(sum / static_cast<double>(bins.size()));
}

std::vector<float> ReadAll(const std::string& path, SF_INFO* info) {
  InputFile in(path);
  *info = in.Info();
  std::vector<float> samples(static_cast<size_t>(info->frames * info->channels));
  if (in.Read(samples.data(), info->frames) != info->frames) {
    throw RunError(path + ": could not be read back");
  }
  return samples;
}

// By the rule of every output: a missing folder above is a usage error, a
// folder that takes no new entry a failure while working.
void MakeDirectory(const std::string& dir) {
  if (IsDirectory(dir)) return;
  const std::string parent = DirectoryOf(dir);
  if (!IsDirectory(parent)) throw UsageError(dir + ": no directory " + parent);
  if (mkdir(dir.c_str(), 0777) != 0) {
    throw RunError(dir + ": cannot make the directory: " + std::strerror(errno));
  }
}

// The demo's four files in DIR.
struct DemoPaths {
  explicit DemoPaths(const std::string& dir)
      : in(dir + "/demo-input.wav"),
        out(dir + "/demo-output.wav"),
        svg(dir + "/demo-response.svg"),
        csv(dir + "/demo-response.csv") {}
  std::string in;
  std::string out;
  std::string svg;
  std::string csv;
};

// DIR made when missing; none of the four files replaced unless `force`.
void PrepareDirectory(const std::string& dir, const DemoPaths& paths, bool force) {
  if (PathExists(dir) && !IsDirectory(dir)) {
    throw UsageError(dir + ": DIR is not a directory; give a directory (made when missing)");
  }
  if (IsDirectory(dir)) {
    for (const std::string& path : {paths.in, paths.out, paths.svg, paths.csv}) {
      CheckOutputPath(path, "the demo's file", force);
    }
  }
  MakeDirectory(dir);
}

// The signal, interleaved stereo: left noise then sweep, right sweep then
// noise.
std::vector<float> DemoSignal() {
  Noise noise;
  const std::vector<float> noiseLeft = NoiseSegment(noise);
  const std::vector<float> noiseRight = NoiseSegment(noise);
  const std::vector<float> sweep = SweepSegment();
  std::vector<float> signal(static_cast<size_t>(2 * kSegmentFrames) * 2);
  for (int i = 0; i < kSegmentFrames; ++i) {
    signal[2 * i] = noiseLeft[i];
    signal[2 * i + 1] = sweep[i];
    signal[2 * (kSegmentFrames + i)] = sweep[i];
    signal[2 * (kSegmentFrames + i) + 1] = noiseRight[i];
  }
  return signal;
}

void WriteDemoInput(const std::string& path, const std::vector<float>& signal, bool force) {
  const int frames = 2 * kSegmentFrames;
  OutputFile input(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate);
  if (input.Write(signal.data(), frames) != frames) throw RunError(path + ": writing failed");
  input.Commit(force);
}

ProcessSummary EqualiseDemoInput(const DemoPaths& paths, const EqSettings& eq, bool force) {
  ProcessOptions options;
  options.in = paths.in;
  options.out = paths.out;
  options.eq = eq;
  options.force = force;
  options.quiet = true;
  return ProcessFile(options);
}

// What changed on the noise (left channel, first segment), band by band:
// the level measured on the two files against the equaliser's response
// averaged over the same range.
void PrintBandChanges(const EqSettings& eq, const std::vector<float>& before,
                      const std::vector<float>& after) {
  const std::vector<float> total = ImpulseResponse(eq, kRate);
  std::printf("What changed, on the noise (left channel, first 4 s), band by band:\n");
  std::printf("  %-26s %-15s %10s %10s %8s %10s\n", "band", "measured over", "input", "output",
              "change", "expected");
  // An octave below the low shelf, a third of an octave around the peak, an
  // octave above the high shelf.
  struct Row {
    BandKind kind;
    double lo;
    double hi;
  };
  const double third = std::pow(2.0, 1.0 / 6.0);
  const double highCentre = std::min(2.0 * eq.highShelf.freq, 0.4 * kRate);
  const Row rows[] = {
      {BandKind::kLowShelf, eq.lowShelf.freq / 4.0 / std::sqrt(2.0), eq.lowShelf.freq / 4.0 * std::sqrt(2.0)},
      {BandKind::kPeak, eq.peak.freq / third, eq.peak.freq * third},
      {BandKind::kHighShelf, highCentre / std::sqrt(2.0), highCentre * std::sqrt(2.0)}};
  for (const Row& row : rows) {
    const std::vector<int> bins = BinsBetween(row.lo, row.hi);
    const double in = BandLevelDb(before, 2, 0, 0, kSegmentFrames, bins);
    const double out = BandLevelDb(after, 2, 0, 0, kSegmentFrames, bins);
    char range[32];
    std::snprintf(range, sizeof range, "%.0f-%.0f Hz", row.lo, row.hi);
    std::printf("  %-26s %-15s %5.1f dBFS %5.1f dBFS %+5.1f dB %+7.1f dB\n",
                DescribeBand(row.kind, eq.Get(row.kind)).c_str(), range, in, out, out - in,
                MeanResponseDb(total, bins));
  }
  std::printf("\n(change: measured on the two files; expected: the equaliser's "
              "response, averaged over the same range)\n");
}

}  // namespace

EqSettings DemoSettings() {
  EqSettings eq;
  eq.lowShelf = ParseBand(BandKind::kLowShelf, "100:6");
  eq.highShelf = ParseBand(BandKind::kHighShelf, "8k:4");
  eq.peak = ParseBand(BandKind::kPeak, "1k:-6:2");
  return eq;
}

void RunDemo(const std::string& dir, bool force) {
  const DemoPaths paths(dir);
  PrepareDirectory(dir, paths, force);
  WriteDemoInput(paths.in, DemoSignal(), force);

  const EqSettings eq = DemoSettings();
  const ProcessSummary summary = EqualiseDemoInput(paths, eq, force);
  const Response response = MeasureResponse(eq, kRate, 481, {});
  WriteTextFile(paths.svg, ResponseSvg(response), force);
  WriteTextFile(paths.csv, ResponseCsv(response), force);

  SF_INFO info;
  const std::vector<float> before = ReadAll(paths.in, &info);
  const std::vector<float> after = ReadAll(paths.out, &info);
  std::printf("trieq demo: %d s of stereo noise and a 20 Hz to 20 kHz sweep at %d Hz\n",
              2 * kSegmentFrames / kRate, kRate);
  std::printf("  %s\n  %s (%.2f s)\n  %s\n  %s\n\n", paths.in.c_str(), paths.out.c_str(),
              summary.elapsed, paths.svg.c_str(), paths.csv.c_str());
  PrintBandChanges(eq, before, after);
}

}  // namespace trieq_cli
