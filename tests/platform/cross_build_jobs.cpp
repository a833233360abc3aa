// trieq_cross_jobs FILE: runs a fixed set of jobs through this build's
// library and writes every result, as exact bit patterns, to FILE, for
// trieq_cross_compare to hold against the other builds' files.
//
// Records, one per line: KIND NAME COUNT VALUE...
//   engine  fixed coefficients (below) through the sections: doubles; must
//           agree bit for bit in every build, and is checked here against
//           its golden checksum too
//   design  the coefficients b0 b1 b2 a1 a2 of each design a job makes, as
//           band control makes it, of a grid of designs, and of the wide
//           grid of design_grid.h: doubles; must agree bit for bit in every
//           build, the library's maths being its own
//   job     a job's output through _StartFilter: floats
//
// Exits 1 when the engine records differ from their checksum.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/channel_eq.h"
#include "design_grid.h"
#include "engine/iir_section.h"
#include "fake_host.h"
#include "trieq/filter_job.h"

namespace trieq_test {
namespace {

using trieq::ChannelEq;
using trieq::IirSection;

uint64_t Bits64(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void WriteDoubles(FILE* out, const char* kind, const std::string& name,
                  const std::vector<double>& values) {
  std::fprintf(out, "%s %s %zu", kind, name.c_str(), values.size());
  for (double v : values) std::fprintf(out, " %016" PRIx64, Bits64(v));
  std::fprintf(out, "\n");
}

void WriteFloats(FILE* out, const char* kind, const std::string& name,
                 const std::vector<float>& values) {
  std::fprintf(out, "%s %s %zu", kind, name.c_str(), values.size());
  for (float v : values) std::fprintf(out, " %08" PRIx32, FloatBits(v));
  std::fprintf(out, "\n");
}

uint64_t Fnv1a(const std::vector<double>& values) {
  uint64_t h = 0xcbf29ce484222325u;
  for (double v : values) {
    const uint64_t bits = Bits64(v);
    for (int i = 0; i < 8; ++i) {
      h ^= (bits >> (8 * i)) & 0xFF;
      h *= 0x100000001b3u;
    }
  }
  return h;
}

// ---- engine: coefficients fixed in the source, no design involved.

struct FixedSection {
  double num[3];
  double den[2];
};

// Designed once by the 64-bit Linux build (DesignLowShelf(9, 150),
// DesignHighShelf(-6, 7000) and DesignPeak(12, 2500, 3) at 44100 Hz;
// DesignLowShelf(24, 20) at 96000 Hz, poles close to the unit circle), kept
// here as constants so that no maths library takes part.
constexpr FixedSection kCascade[3] = {
    {{0x1.04f659b253786p+0, -0x1.f972e4a1325bp+0, 0x1.e963b4122d586p-1},
     {-0x1.f9841717f2f81p+0, 0x1.f32e0289530edp-1}},
    {{0x1.2c2a94168e64dp-1, -0x1.7b5b55f75241cp-2, 0x1.f6e47408ad74p-3},
     {-0x1.f0010d874c04fp-1, 0x1.b86e2748b94c1p-2}},
    {{0x1.211176e173e5cp+0, -0x1.cc4d15e15b224p+0, 0x1.917e1deac310ep-1},
     {-0x1.cc4d15e15b224p+0, 0x1.d3a10badaadc5p-1}},
};
constexpr FixedSection kSlowPoles = {
    {0x1.01012fcbe6027p+0, -0x1.ffb530bc47593p+0, 0x1.fd6a48bbccba4p-1},
    {-0x1.ffb5b94164bbcp+0, 0x1.ff6b97495df9dp-1}};

// Golden checksums (FNV-1a over the little-endian bytes of every output
// double), as the 64-bit Linux build computes them; every build must match.
constexpr uint64_t kCascadeChecksum = 0xc2025eb6ea150008;
constexpr uint64_t kSlowPolesChecksum = 0x903e8e3810328abb;

std::vector<double> EngineInput(int count, uint32_t seed) {
  Lcg lcg{seed};
  std::vector<double> x(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Loud noise, then an impulse that rings down into the subnormals, then
    // subnormal input.
    float v = 0.0f;
    if (i < 3000) {
      v = lcg.Noise(0);
    } else if (i == 4000) {
      v = 1.0e-30f;
    } else if (i >= 9000) {
      v = lcg.Subnormal();
    }
    x[static_cast<size_t>(i)] = static_cast<double>(v);
  }
  return x;
}

IirSection* MakeSection(const FixedSection& f) { return IirSection::Create(f.num, f.den); }

// Processes in uneven pieces, as the run's blocks would.
void ProcessInPieces(IirSection& s, std::vector<double>& x) {
  size_t at = 0;
  for (size_t piece = 1; at < x.size(); piece = piece * 3 % 4097 + 1) {
    const size_t n = piece < x.size() - at ? piece : x.size() - at;
    s.Process(x.data() + at, static_cast<int32_t>(n));
    at += n;
  }
}

bool Engine(FILE* out) {
  bool ok = true;
  {
    std::vector<double> x = EngineInput(10000, 77);
    for (const FixedSection& f : kCascade) {
      IirSection* s = MakeSection(f);
      ProcessInPieces(*s, x);
      IirSection::Destroy(s);
    }
    WriteDoubles(out, "engine", "cascade", x);
    const uint64_t h = Fnv1a(x);
    if (h != kCascadeChecksum) {
      std::fprintf(stderr, "engine cascade: checksum %016" PRIx64 ", golden %016" PRIx64 "\n", h,
                   kCascadeChecksum);
      ok = false;
    }
  }
  {
    std::vector<double> x = EngineInput(20000, 78);
    IirSection* s = MakeSection(kSlowPoles);
    ProcessInPieces(*s, x);
    IirSection::Destroy(s);
    WriteDoubles(out, "engine", "slow-poles", x);
    const uint64_t h = Fnv1a(x);
    if (h != kSlowPolesChecksum) {
      std::fprintf(stderr, "engine slow-poles: checksum %016" PRIx64 ", golden %016" PRIx64 "\n",
                   h, kSlowPolesChecksum);
      ok = false;
    }
  }
  return ok;
}

// ---- jobs through the library.

// The settings of one job; everything else of the record is the host's.
struct JobSettings {
  int16_t channels;
  uint32_t sampleRate;
  Bands bands;
};

struct CrossJob {
  const char* name;
  JobSettings settings;
  int frames;
  std::vector<double> sweepHz;  // empty: no sweep
  // Answers returned in the full width of the return register (FakeHost's
  // SweepsWide), one per block, cycling; used when sweepHz is empty.
  std::vector<WideAnswer> wideSweepHz = {};
};

// Answers one unit of the return register's last place either side of the
// halfway points between neighbouring floats, and on them: as near to a tie
// as a host can come on each build. Rounded once, each goes to the nearer
// float (a tie to the even one), which is the same float on every build; on
// 32-bit x86, whose register is wider than a double, a detour through a
// double would turn the near ties into ties.
std::vector<WideAnswer> NearHalfway() {
  const WideAnswer up = std::numeric_limits<WideAnswer>::infinity();
  std::vector<WideAnswer> answers;
  for (float f : {1000.0f, 1000.0f + 0x1p-14f, 3520.1f, 63.7f}) {
    const float next = std::nextafter(f, std::numeric_limits<float>::infinity());
    const WideAnswer tie = (WideAnswer{f} + WideAnswer{next}) / 2;  // exact
    answers.push_back(std::nextafter(tie, up));
    answers.push_back(std::nextafter(tie, -up));
    answers.push_back(tie);
  }
  return answers;
}

JobSettings Settings(int16_t channels, uint32_t rate, float lowHz, int32_t lowDb, float highHz,
                     int32_t highDb, float peakHz, int32_t peakDb, int32_t q) {
  JobSettings settings{channels, rate, {}};
  Bands& s = settings.bands;
  s.lowShelfFreq = lowHz;
  s.lowShelfGain = lowDb;
  s.highShelfFreq = highHz;
  s.highShelfGain = highDb;
  s.peakFreq = peakHz;
  s.peakGain = peakDb;
  s.peakQ = q;
  return settings;
}

std::vector<CrossJob> Jobs() {
  const int n = 3 * 4096 + 100;
  return {
      {"mono-low-boost", Settings(1, 44100, 100, 12, 0, 0, 0, 0, 1), n, {}},
      {"mono-low-cut", Settings(1, 48000, 300, -18, 0, 0, 0, 0, 1), n, {}},
      {"mono-high-boost", Settings(1, 44100, 0, 0, 8000, 6, 0, 0, 1), n, {}},
      {"stereo-high-cut", Settings(2, 96000, 0, 0, 3000, -24, 0, 0, 1), n, {}},
      {"mono-peak-boost-q18", Settings(1, 44100, 0, 0, 0, 0, 1000, 24, 18), n, {}},
      {"stereo-peak-cut-q1", Settings(2, 48000, 0, 0, 0, 0, 250, -9, 1), n, {}},
      {"stereo-peak-2db", Settings(2, 44100, 0, 0, 0, 0, 5000, 2, 5), n, {}},
      {"stereo-all-boost", Settings(2, 44100, 80, 6, 10000, 9, 1500, 4, 2), n, {}},
      {"mono-all-cut", Settings(1, 22050, 200, -3, 4000, -12, 700, -1, 10), n, {}},
      {"stereo-sweep-all", Settings(2, 44100, 100, 8, 100, -8, 100, 10, 6), 10 * 4096 + 5,
       {40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000}},
      {"mono-sweep-peak", Settings(1, 48000, 0, 0, 0, 0, 500, -15, 12), 8 * 4096,
       {200, 20000, 440, 0, 3520, 23000, 880}},
      {"stereo-sweep-halfway", Settings(2, 48000, 100, 9, 100, -9, 100, 15, 18), 12 * 4096,
       {}, NearHalfway()},
  };
}

std::vector<float> JobInput(const CrossJob& job, uint32_t seed) {
  Lcg lcg{seed};
  std::vector<float> x(static_cast<size_t>(job.frames) * job.settings.channels);
  for (float& v : x) v = lcg.Noise(2);
  return x;
}

std::vector<double> Coefficients(const IirSection& s) {
  return {s.NumCoeffs()[0], s.NumCoeffs()[1], s.NumCoeffs()[2], s.DenCoeffs()[0],
          s.DenCoeffs()[1]};
}

// The designs of a job as band control makes them: gains and q converted
// exactly, frequencies widened from float (a swept one rounded to float
// first), each band from the section's previous state.
void Designs(FILE* out, const CrossJob& job) {
  const Bands& s = job.settings.bands;
  ChannelEq* eq = ChannelEq::Create(static_cast<double>(job.settings.sampleRate));
  auto design = [&](const std::string& step, float low, float high, float peak) {
    if (s.lowShelfGain != 0) {
      eq->DesignLowShelf(static_cast<double>(s.lowShelfGain), static_cast<double>(low));
      WriteDoubles(out, "design", std::string(job.name) + "/" + step + "/low",
                   Coefficients(eq->LowShelf()));
    }
    if (s.highShelfGain != 0) {
      eq->DesignHighShelf(static_cast<double>(s.highShelfGain), static_cast<double>(high));
      WriteDoubles(out, "design", std::string(job.name) + "/" + step + "/high",
                   Coefficients(eq->HighShelf()));
    }
    if (s.peakGain != 0) {
      eq->DesignPeak(static_cast<double>(s.peakGain), static_cast<double>(peak),
                     static_cast<double>(s.peakQ));
      WriteDoubles(out, "design", std::string(job.name) + "/" + step + "/peak",
                   Coefficients(eq->Peak()));
    }
  };
  design("setup", s.lowShelfFreq, s.highShelfFreq, s.peakFreq);
  const int blocks = (job.frames + 4095) / 4096;
  const std::vector<WideAnswer>& wide = job.wideSweepHz;
  for (int b = 0; (!job.sweepHz.empty() || !wide.empty()) && b < blocks; ++b) {
    const size_t k = static_cast<size_t>(b);
    const float hz = job.sweepHz.empty() ? static_cast<float>(wide[k % wide.size()])
                                         : static_cast<float>(job.sweepHz[k % job.sweepHz.size()]);
    design("block" + std::to_string(b), hz, hz, hz);
  }
  ChannelEq::Destroy(eq);
}

// Every band over a grid of settings, designed afresh each time: more
// designs than the jobs' own, each of which every build must make alike.
void DesignGrid(FILE* out) {
  const double thirdOctaves[] = {20,   25,   31.5, 40,   50,    63,    80,    100,
                                 125,  160,  200,  250,  315,   400,   500,   630,
                                 800,  1000, 1250, 1600, 2000,  2500,  3150,  4000,
                                 5000, 6300, 8000, 10000, 12500, 16000, 20000};
  const int gains[] = {-24, -12, -6, -2, -1, 1, 3, 6, 12, 24};
  const int sharpness[] = {1, 4, 18};
  for (uint32_t rate : {44100u, 48000u, 96000u}) {
    for (int g : gains) {
      size_t k = 0;
      for (double hz : thirdOctaves) {
        const std::string at = std::to_string(rate) + "/" + std::to_string(g) + "dB/" +
                               std::to_string(static_cast<int>(hz * 10)) + "dHz";
        ChannelEq* eq = ChannelEq::Create(static_cast<double>(rate));
        const double gain = static_cast<double>(g);
        const double q = static_cast<double>(sharpness[k++ % 3]);
        if (eq->DesignLowShelf(gain, hz) == trieq::kDesignOk) {
          WriteDoubles(out, "design", "grid/low/" + at, Coefficients(eq->LowShelf()));
        }
        if (eq->DesignHighShelf(gain, hz) == trieq::kDesignOk) {
          WriteDoubles(out, "design", "grid/high/" + at, Coefficients(eq->HighShelf()));
        }
        if (eq->DesignPeak(gain, hz, q) == trieq::kDesignOk) {
          WriteDoubles(out, "design", "grid/peak/" + at, Coefficients(eq->Peak()));
        }
        ChannelEq::Destroy(eq);
      }
    }
  }
}

// The library's output for a job swept by answers in the full width of the
// return register, one per block, cycling.
std::vector<float> WideSweptOutput(const std::vector<float>& input, const JobSettings& s,
                                   const std::vector<WideAnswer>& answers) {
  FakeHost host;
  host.input = input;
  const int32_t frames = static_cast<int32_t>(input.size() / static_cast<size_t>(s.channels));
  FilterJob job = host.Job(s.channels, frames, s.sampleRate, s.bands);
  size_t call = 0;
  host.wideSweep = [&answers, &call](int32_t) { return answers[call++ % answers.size()]; };
  FakeHost::SweepsWide(job);
  host.Run(job);
  return std::move(host.output);
}

}  // namespace
}  // namespace trieq_test

int main(int argc, char** argv) {
  using namespace trieq_test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: trieq_cross_jobs FILE\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "trieq_cross_jobs: cannot write %s\n", argv[1]);
    return 2;
  }
  const bool engineOk = Engine(out);
  DesignGrid(out);
  const std::vector<GridRecord> wide = MakeDesignGrid();
  if (wide.empty()) {
    std::fprintf(stderr, "trieq_cross_jobs: no memory for the wide grid\n");
    return 2;
  }
  for (const GridRecord& r : wide) {
    WriteDoubles(out, "design", "wide" + r.name.substr(r.name.find('/')), r.coefficients);
  }
  uint32_t seed = 1000;
  for (const CrossJob& job : Jobs()) {
    Designs(out, job);
    const JobSettings& s = job.settings;
    const std::vector<float> input = JobInput(job, ++seed);
    if (!job.wideSweepHz.empty()) {
      WriteFloats(out, "job", job.name, WideSweptOutput(input, s, job.wideSweepHz));
      continue;
    }
    const SweepRule sweep = job.sweepHz.empty() ? nullptr : SweepTable(job.sweepHz);
    WriteFloats(out, "job", job.name,
                LibraryOutput(input, s.channels, s.sampleRate, s.bands, sweep));
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "trieq_cross_jobs: cannot write %s\n", argv[1]);
    return 2;
  }
  return engineOk ? 0 : 1;
}
