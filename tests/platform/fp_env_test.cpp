// The library against hosts that leave unusual floating-point settings in
// force: it must compute exactly as for a host with the defaults, trap on
// nothing, and give the host its own settings in every callback and back at
// the end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_host.h"
#include "trieq/filter_job.h"
#include "host_fp.h"

namespace trieq_test {
namespace {

// The defaults the results are defined for.
const HostFp kDefaultHost = MakeHostFp(kMxcsrDefault, kX87Default);

const float kInf = std::numeric_limits<float>::infinity();
const float kQuietNaN = std::numeric_limits<float>::quiet_NaN();
const float kSignallingNaN = FromBits(0x7FA00000u);
const float kMax = std::numeric_limits<float>::max();

// Faint noise (2^-100 at most) and an impulse of 1e-33, whose ring-downs
// pass through the subnormal range of floats (in the sections' float history
// and in the output), then subnormal samples: flushing or treating denormals
// as zero shows, and so does any other rounding.
std::vector<float> RingDown(int channels, int frames, uint32_t seed) {
  Lcg lcg{seed};
  std::vector<float> x(static_cast<size_t>(channels) * frames, 0.0f);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      float v = 0.0f;
      if (i < 200) {
        v = lcg.Noise(100);
      } else if (i == 1000) {
        v = 1.0e-33f;
      } else if (i >= 4100 && i < 4400) {
        v = lcg.Subnormal();
      }
      x[static_cast<size_t>(i) * channels + c] = v;
    }
  }
  return x;
}

// `specials` placed in the channel `channel` from frame `at` on, one every 7 frames.
std::vector<float> WithSpecials(std::vector<float> x, int channels, int channel, int at,
                                std::vector<float> specials) {
  for (size_t k = 0; k < specials.size(); ++k) {
    x[(static_cast<size_t>(at) + 7 * k) * channels + channel] = specials[k];
  }
  return x;
}

struct JobCase {
  std::string name;
  int16_t channels;
  uint32_t sampleRate;
  Bands bands;
  std::vector<float> input;
  std::vector<double> sweepHz;
};

std::vector<JobCase> Jobs() {
  std::vector<JobCase> jobs;
  jobs.push_back({"mono boosts", 1, 44100, EveryBand(12, 12, 12), RingDown(1, 5000, 1), {}});
  jobs.push_back({"stereo cuts", 2, 48000, EveryBand(-18, -18, -18), RingDown(2, 5000, 2), {}});
  // Near the top of the float range a boost overflows; then inf - inf.
  jobs.push_back({"mono overflow", 1, 44100, EveryBand(24, 24, 24),
                  WithSpecials(RingDown(1, 5000, 3), 1, 0, 4600, {kMax, -kMax, kMax}),
                  {}});
  jobs.push_back({"stereo NaN and infinity", 2, 44100, EveryBand(6, 6, 6),
                  WithSpecials(WithSpecials(RingDown(2, 5000, 4), 2, 0, 4500,
                                            {kQuietNaN, kInf}),
                               2, 1, 4700, {kSignallingNaN, -kInf}),
                  {}});
  // Refused designs: every frequency 0; sample rate 0 (period 1/0); peak
  // sharpness 0. The bands stay on and pass the signal through.
  Bands freq0 = EveryBand(9, 9, 9);
  freq0.lowShelfFreq = freq0.highShelfFreq = freq0.peakFreq = 0.0f;
  jobs.push_back({"frequency 0", 2, 44100, freq0,
                  WithSpecials(RingDown(2, 5000, 5), 2, 1, 4800, {kSignallingNaN}), {}});
  jobs.push_back({"sample rate 0", 1, 0, EveryBand(-9, -9, -9),
                  WithSpecials(RingDown(1, 5000, 6), 1, 0, 4800, {kInf}), {}});
  Bands q0 = EveryBand(0, 0, 15);
  q0.peakQ = 0;
  jobs.push_back({"peak sharpness 0", 1, 44100, q0, RingDown(1, 5000, 7), {}});
  // A sweep through usable and refused frequencies, one per block.
  jobs.push_back({"stereo sweep", 2, 96000, EveryBand(10, 10, 10),
                  RingDown(2, 5 * kBlockFrames + 123, 8),
                  {3000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0e30, 40.0,
                   -500.0}});
  return jobs;
}

std::vector<uint32_t> ProgressBits(const FakeHost& host) {
  std::vector<uint32_t> bits;
  for (const HostCall& c : host.calls) {
    if (c.kind == CallKind::kProgress) bits.push_back(FloatBits(c.fraction));
  }
  return bits;
}

std::string Describe(const HostFp& fp) {
  char text[64];
  std::snprintf(text, sizeof text, "MXCSR %#06x x87 CW %#06x flags %#04x", fp.mxcsr,
                fp.x87Control, fp.x87Flags);
  return text;
}

// Runs `job` on `host` with `fp` in force and checks the host's side of the
// contract: its settings in every callback and back after the call.
void RunUnder(const JobCase& job, FakeHost& host, const HostFp& fp) {
  host.input = job.input;
  FilterJob record = host.Job(
      job.channels, static_cast<int32_t>(job.input.size() / static_cast<size_t>(job.channels)),
      job.sampleRate, job.bands);
  if (!job.sweepHz.empty()) {
    host.sweep = SweepTable(job.sweepHz);
    FakeHost::Sweeps(record);
  }
  // The settings in force at the start of every callback, in call order.
  std::vector<HostFp> seen;
  seen.reserve(16 + 4 * (job.input.size() / kBlockFrames + 1));
  host.atEveryCallback = [&seen] { seen.push_back(ReadHostFp()); };
  HostFp after;
  {
    ScopedHostFp scope(fp);
    host.Run(record);
    after = ReadHostFp();
  }
  host.atEveryCallback = nullptr;
  EXPECT_EQ(Describe(after), Describe(fp)) << "after the call";
  size_t wrong = 0;
  for (const HostFp& s : seen) {
    if (s != fp) {
      if (wrong == 0) ADD_FAILURE() << "in a callback: " << Describe(s) << ", host set " << Describe(fp);
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << seen.size() << " callbacks";
}

TEST(FloatingPointEnvironment, UnusualHostsGetTheDefaultHostsResults) {
  // The job set does reach the settings: some outputs are subnormal (FTZ
  // would flush them), some inputs are (DAZ would zero them), some are NaN
  // or infinite, and two runs make a refused design divide by zero.
  for (const JobCase& job : Jobs()) {
    SCOPED_TRACE(job.name);
    FakeHost reference;
    RunUnder(job, reference, kDefaultHost);
    ASSERT_EQ(reference.output.size(), job.input.size());

    for (const HostCase& hostCase : kUnusualHosts) {
      SCOPED_TRACE(hostCase.name);
      FakeHost host;
      RunUnder(job, host, hostCase.fp);
      EXPECT_EQ(DifferingSamples(host.output, reference.output), 0u)
          << "output samples differing from the default host's";
      EXPECT_EQ(ProgressBits(host), ProgressBits(reference));
      EXPECT_EQ(host.Counts(CallKind::kAlloc), reference.Counts(CallKind::kAlloc));
      EXPECT_EQ(host.Counts(CallKind::kSweep), reference.Counts(CallKind::kSweep));
      EXPECT_EQ(host.Counts(CallKind::kFree).size(), 3u);
    }
  }
}

// Settings the host changes inside a callback are its own from then on: the
// library takes them as the host's, and hands them back at the end.
TEST(FloatingPointEnvironment, ChangesMadeInACallbackStayTheHosts) {
  const HostFp changed =
      MakeHostFp(kMxcsrAllMasks | kMxcsrFtz, kX87Reserved | kX87AllMasks | kX87Precision53);
  FakeHost host;
  // Read, once it has filled the block (with zeros: no input), switches.
  host.readResult = [&changed](int, int32_t frames) {
    WriteHostFp(changed);
    return frames;
  };
  // The settings at the start of every callback, one per entry of host.calls.
  std::vector<HostFp> seen;
  seen.reserve(16);
  host.atEveryCallback = [&seen] { seen.push_back(ReadHostFp()); };
  Bands peak;
  peak.peakFreq = 1000.0f;
  peak.peakGain = 6;
  peak.peakQ = 2;
  const FilterJob job = host.Job(1, 100, 44100, peak);
  HostFp after;
  {
    ScopedHostFp scope(kDefaultHost);
    host.Run(job);
    after = ReadHostFp();
  }
  host.atEveryCallback = nullptr;
  ASSERT_EQ(seen.size(), host.calls.size());
  HostFp atProgress;
  for (size_t i = 0; i < host.calls.size(); ++i) {
    if (host.calls[i].kind == CallKind::kProgress) atProgress = seen[i];
  }
  EXPECT_EQ(Describe(atProgress), Describe(changed));
  EXPECT_EQ(Describe(after), Describe(changed));
}

// The sweep's answer is rounded to float once, from the value the host left
// in the return register (on 32-bit x86 x87 st(0), 64 significant bits;
// elsewhere a double), to nearest with ties to even, whatever rounding and
// precision the host set. Floats near 1000 are 2^-14 apart; the answers lie
// one unit of the register's last place either side of the halfway points
// between them, or on them. Taken through a double first, 32-bit x86 would
// make the near-halfway answers ties and pick the even neighbour; taken in
// the host's rounding mode the result would follow that mode.
TEST(FloatingPointEnvironment, SweepAnswerIsRoundedOnceToNearest) {
  const WideAnswer up = std::numeric_limits<WideAnswer>::infinity();
  const WideAnswer below = 1000.0f;             // even
  const WideAnswer middle = 1000.0f + 0x1p-14f;  // odd
  const WideAnswer above = 1000.0f + 0x1p-13f;   // even
  const WideAnswer lowTie = (below + middle) / 2;  // exact
  const WideAnswer highTie = (middle + above) / 2;
  const struct {
    const char* name;
    WideAnswer answer;
    float expected;
    float otherNeighbour;
  } cases[] = {
      {"just above a tie", std::nextafter(lowTie, up), 1000.0f + 0x1p-14f, 1000.0f},
      {"just below a tie", std::nextafter(highTie, -up), 1000.0f + 0x1p-14f, 1000.0f + 0x1p-13f},
      {"a tie, to the even neighbour below", lowTie, 1000.0f, 1000.0f + 0x1p-14f},
      {"a tie, to the even neighbour above", highTie, 1000.0f + 0x1p-13f, 1000.0f + 0x1p-14f},
  };
  const HostCase hosts[] = {
      {"defaults", kDefaultHost},
      {"round down, x87 24-bit precision",
       MakeHostFp(kMxcsrAllMasks | kMxcsrRoundDown, kX87Reserved | kX87AllMasks |
                                                        kX87Precision24 | kX87RoundDown)},
      {"round up", MakeHostFp(kMxcsrAllMasks | kMxcsrRoundUp,
                              kX87Reserved | kX87AllMasks | kX87Precision53 | kX87RoundUp)},
      {"round toward zero", MakeHostFp(kMxcsrAllMasks | kMxcsrRoundTowardZero,
                                       kX87Reserved | kX87AllMasks | kX87Precision64 |
                                           kX87RoundTowardZero)},
  };
  const std::vector<float> input = RingDown(1, 2 * kBlockFrames + 7, 9);
  auto unswept = [&input](float hz) {
    Bands b = EveryBand(12, -12, 18);
    b.lowShelfFreq = b.highShelfFreq = b.peakFreq = hz;
    return LibraryOutput(input, 1, 44100, b);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> expected = unswept(c.expected);
    // The two neighbours give different outputs, so the wrong one shows.
    ASSERT_NE(DifferingSamples(expected, unswept(c.otherNeighbour)), 0u);
    for (const HostCase& hostCase : hosts) {
      SCOPED_TRACE(hostCase.name);
      FakeHost host;
      host.input = input;
      FilterJob record = host.Job(1, static_cast<int32_t>(input.size()), 44100,
                                  EveryBand(12, -12, 18));
      const WideAnswer answer = c.answer;
      host.wideSweep = [answer](int32_t) { return answer; };
      FakeHost::SweepsWide(record);
      {
        ScopedHostFp scope(hostCase.fp);
        host.Run(record);
      }
      EXPECT_EQ(host.Counts(CallKind::kSweep), (std::vector<int32_t>{0, kBlockFrames,
                                                                     2 * kBlockFrames}));
      EXPECT_EQ(DifferingSamples(host.output, expected), 0u)
          << "output samples differing from a run designed at " << c.expected << " Hz";
    }
  }
}

}  // namespace
}  // namespace trieq_test
