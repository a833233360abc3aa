// The streaming library through its C interface: exactness against itself
// (any split of a stream, any channel count) and against _StartFilter, the
// bands' results and refusals, and the host's floating-point settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host_fp.h"
#include "trieq/trieq_eq.h"

namespace trieq_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct EqDeleter {
  void operator()(trieq_eq* eq) const { trieq_eq_destroy(eq); }
};
using Eq = std::unique_ptr<trieq_eq, EqDeleter>;

Eq Make(double rate, int channels) {
  Eq eq(trieq_eq_create(rate, channels));
  EXPECT_NE(eq, nullptr);
  return eq;
}

// The record's bands on an equaliser: the record's whole numbers and float
// frequencies, widened as _StartFilter widens them. Bands with gain 0 stay off.
void SetLikeJob(trieq_eq* eq, const Bands& b, bool swept = false, double sweptHz = 0.0) {
  const double hz = static_cast<double>(static_cast<float>(sweptHz));
  if (b.lowShelfGain != 0) {
    trieq_eq_set_low_shelf(eq, swept ? hz : b.lowShelfFreq, b.lowShelfGain);
  }
  if (b.highShelfGain != 0) {
    trieq_eq_set_high_shelf(eq, swept ? hz : b.highShelfFreq, b.highShelfGain);
  }
  if (b.peakGain != 0) trieq_eq_set_peak(eq, swept ? hz : b.peakFreq, b.peakGain, b.peakQ);
}

// Calls of these lengths, cycling, until the stream is done.
std::vector<float> InCalls(trieq_eq* eq, std::vector<float> x, int channels,
                           const std::vector<size_t>& lengths) {
  const size_t frames = x.size() / static_cast<size_t>(channels);
  size_t done = 0;
  for (size_t k = 0; done < frames; ++k) {
    size_t n = lengths[k % lengths.size()];
    if (n > frames - done) n = frames - done;
    trieq_eq_process(eq, x.data() + done * static_cast<size_t>(channels), n);
    done += n;
  }
  return x;
}

std::vector<float> OneChannelOf(const std::vector<float>& x, int channels, int c) {
  return Channel(x, channels, c);
}

TEST(StreamEq, AnySplitAndAnyChannelCountGiveTheSameBits) {
  struct Case {
    int channels;
    Bands bands;
  };
  const Case cases[] = {
      {1, EveryBand(6, -6, 9)},
      {2, EveryBand(-12, 0, 3)},
      {3, EveryBand(0, 9, -15)},
      {8, EveryBand(24, -24, 24)},
      {64, EveryBand(5, 7, -2)},
  };
  const std::vector<std::vector<size_t>> splits = {
      {1}, {2, 1, 0, 3}, {63, 64, 65}, {7, 4096, 1, 511}, {4097}, {100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels));
    const size_t frames = c.channels > 8 ? 1500 : 9000;
    const std::vector<float> input = Noise(frames * static_cast<size_t>(c.channels), 17u + c.channels);
    Eq whole = Make(44100, c.channels);
    SetLikeJob(whole.get(), c.bands);
    const std::vector<float> reference = InCalls(whole.get(), input, c.channels, {frames});
    EXPECT_NE(DifferingSamples(reference, input), 0u);
    for (const auto& split : splits) {
      Eq eq = Make(44100, c.channels);
      SetLikeJob(eq.get(), c.bands);
      EXPECT_EQ(DifferingSamples(InCalls(eq.get(), input, c.channels, split), reference), 0u)
          << "split starting " << split[0];
    }
    // Each channel is what a mono equaliser makes of it alone.
    for (int ch = 0; ch < c.channels; ch += c.channels > 8 ? 9 : 1) {
      Eq mono = Make(44100, 1);
      SetLikeJob(mono.get(), c.bands);
      const std::vector<float> alone =
          InCalls(mono.get(), OneChannelOf(input, c.channels, ch), 1, {frames});
      EXPECT_EQ(DifferingSamples(OneChannelOf(reference, c.channels, ch), alone), 0u)
          << "channel " << ch;
    }
  }
}

// The stream in kBlockFrames calls, set up and swept as _StartFilter would.
std::vector<float> LikeStartFilter(const std::vector<float>& input, int channels, uint32_t rate,
                                   const Bands& bands, const std::vector<double>& sweepHz) {
  Eq eq = Make(rate, channels);
  SetLikeJob(eq.get(), bands);
  std::vector<float> x = input;
  const size_t frames = x.size() / static_cast<size_t>(channels);
  for (size_t done = 0, block = 0; done < frames; done += kBlockFrames, ++block) {
    if (!sweepHz.empty()) SetLikeJob(eq.get(), bands, true, sweepHz[block % sweepHz.size()]);
    const size_t n = std::min<size_t>(frames - done, kBlockFrames);
    trieq_eq_process(eq.get(), x.data() + done * static_cast<size_t>(channels), n);
  }
  return x;
}

TEST(StreamEq, BlockCallsWithSweepsGiveStartFiltersBits) {
  struct Case {
    const char* name;
    int16_t channels;
    uint32_t rate;
    Bands bands;
    std::vector<double> sweepHz;
  };
  Bands peakOnly = EveryBand(0, 0, -11);
  peakOnly.peakQ = 17;
  const Case cases[] = {
      {"mono, fixed", 1, 44100, EveryBand(6, -6, 9), {}},
      {"stereo, fixed", 2, 48000, EveryBand(-18, 12, 1), {}},
      {"mono peak, swept", 1, 44100, peakOnly, {200.0, 400.5, 800.25, 1600.125, 3200.0}},
      {"stereo, swept through refused frequencies", 2, 96000, EveryBand(10, -10, 10),
       {3000.0, 0.0, kNaN, 1.0e30, 40.0, -500.0, 12345.678}},
      {"stereo shelves, swept", 2, 22050, EveryBand(-3, 4, 0), {50.0, 9000.0, 150.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> input = Noise(static_cast<size_t>(c.channels) * (6 * kBlockFrames + 77), 5u);
    const std::vector<float> expected = LibraryOutput(
        input, c.channels, c.rate, c.bands, c.sweepHz.empty() ? nullptr : SweepTable(c.sweepHz));
    const std::vector<float> got = LikeStartFilter(input, c.channels, c.rate, c.bands, c.sweepHz);
    EXPECT_NE(DifferingSamples(expected, input), 0u);
    EXPECT_EQ(DifferingSamples(got, expected), 0u) << "of " << got.size();
  }
}

// The response at three points that show each band's gain: a low shelf's at
// 0 Hz, a high shelf's at half the rate, a peak's at its frequency.
TEST(StreamEq, GainsAndSharpnessBetweenWholeNumbersAreDesignedAndRealised) {
  struct Case {
    double gain;
    double q;
  };
  const Case cases[] = {{2.5, 1.0}, {-3.25, 2.5}, {11.7, 17.9}, {-23.99, 1.01}, {7.0, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gain) + " dB, q " + std::to_string(c.q));
    Eq low = Make(48000, 1), high = Make(48000, 1), peak = Make(48000, 1);
    ASSERT_EQ(trieq_eq_set_low_shelf(low.get(), 200.0, c.gain), TRIEQ_EQ_OK);
    ASSERT_EQ(trieq_eq_set_high_shelf(high.get(), 5000.0, c.gain), TRIEQ_EQ_OK);
    ASSERT_EQ(trieq_eq_set_peak(peak.get(), 1000.0, c.gain, c.q), TRIEQ_EQ_OK);
    EXPECT_NEAR(trieq_eq_response_db(low.get(), 0.0), c.gain, 1e-9);
    EXPECT_NEAR(trieq_eq_response_db(high.get(), 24000.0), c.gain, 1e-9);
    // The peak's prototype meets its gain at the warped centre only nearly.
    const double atPeak = trieq_eq_response_db(peak.get(), 1000.0);
    EXPECT_NEAR(atPeak, c.gain, 0.1);
    // And what the response says, the filter does: a sine at the peak's
    // frequency comes out with that gain (within what sampling its crests
    // leaves of the amplitude).
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i) {
      sine[i] = static_cast<float>(0.25 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / 48000.0));
    }
    trieq_eq_process(peak.get(), sine.data(), sine.size());
    float top = 0.0f;
    for (size_t i = sine.size() / 2; i < sine.size(); ++i) top = std::max(top, std::fabs(sine[i]));
    EXPECT_NEAR(20.0 * std::log10(top / 0.25), atPeak, 0.02);
  }
}

TEST(StreamEq, ResponseIsTheProductOfTheBandsThatAreOn) {
  Eq all = Make(44100, 2), low = Make(44100, 1), high = Make(44100, 1), peak = Make(44100, 1);
  const Bands b = EveryBand(6, -6, 9);
  SetLikeJob(all.get(), b);
  SetLikeJob(low.get(), EveryBand(6, 0, 0));
  SetLikeJob(high.get(), EveryBand(0, -6, 0));
  SetLikeJob(peak.get(), EveryBand(0, 0, 9));
  for (double hz : {0.0, 20.0, 300.0, 1500.0, 6000.0, 22050.0, 30000.0, -1500.0}) {
    SCOPED_TRACE(hz);
    const double sum = trieq_eq_response_db(low.get(), hz) + trieq_eq_response_db(high.get(), hz) +
                       trieq_eq_response_db(peak.get(), hz);
    EXPECT_NEAR(trieq_eq_response_db(all.get(), hz), sum, 1e-12);
    double re = 0, im = 0;
    ASSERT_EQ(trieq_eq_response(all.get(), hz, &re, &im), 0);
    EXPECT_NEAR(10.0 * std::log10(re * re + im * im), sum, 1e-12);
  }
  // Off: exactly 0 dB, and the samples untouched.
  trieq_eq_set_low_shelf(all.get(), 1.0, 0.0);
  trieq_eq_set_high_shelf(all.get(), 1.0, 0.0);
  trieq_eq_set_peak(all.get(), 1.0, -0.0, 1.0);
  EXPECT_EQ(trieq_eq_response_db(all.get(), 1500.0), 0.0);
  std::vector<float> x = Noise(200, 3);
  x[5] = -0.0f;
  x[6] = std::numeric_limits<float>::infinity();
  const std::vector<float> before = x;
  trieq_eq_process(all.get(), x.data(), 100);
  EXPECT_EQ(DifferingSamples(x, before), 0u);
  EXPECT_TRUE(std::isnan(trieq_eq_response_db(all.get(), kNaN)));
  EXPECT_EQ(trieq_eq_response(all.get(), kInf, nullptr, nullptr), -1);
  EXPECT_EQ(trieq_eq_response(nullptr, 1.0, nullptr, nullptr), -1);
}

TEST(StreamEq, RefusalsLeaveTheBandAsItWas) {
  using Call = std::function<trieq_eq_result(trieq_eq*)>;
  struct Case {
    const char* name;
    Call call;
    trieq_eq_result expected;
  };
  const Case cases[] = {
      {"low shelf gain 24.5", [](trieq_eq* e) { return trieq_eq_set_low_shelf(e, 100, 24.5); },
       TRIEQ_EQ_GAIN_OUT_OF_RANGE},
      {"high shelf gain -inf", [](trieq_eq* e) { return trieq_eq_set_high_shelf(e, 100, -kInf); },
       TRIEQ_EQ_GAIN_OUT_OF_RANGE},
      {"peak sharpness 0.99", [](trieq_eq* e) { return trieq_eq_set_peak(e, 100, 3, 0.99); },
       TRIEQ_EQ_SHARPNESS_OUT_OF_RANGE},
      {"peak sharpness 18.01", [](trieq_eq* e) { return trieq_eq_set_peak(e, 100, 3, 18.01); },
       TRIEQ_EQ_SHARPNESS_OUT_OF_RANGE},
      {"low shelf at 0 Hz", [](trieq_eq* e) { return trieq_eq_set_low_shelf(e, 0, 3); },
       TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE},
      {"peak at infinity", [](trieq_eq* e) { return trieq_eq_set_peak(e, kInf, 3, 2); },
       TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE},
      {"high shelf at -1 Hz", [](trieq_eq* e) { return trieq_eq_set_high_shelf(e, -1, 3); },
       TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE},
      {"peak at 1e30 Hz", [](trieq_eq* e) { return trieq_eq_set_peak(e, 1e30, 12, 2); },
       TRIEQ_EQ_NO_SOLUTION},
      {"NaN frequency", [](trieq_eq* e) { return trieq_eq_set_low_shelf(e, kNaN, 0); },
       TRIEQ_EQ_INVALID_ARGUMENT},
      {"NaN gain", [](trieq_eq* e) { return trieq_eq_set_high_shelf(e, 100, kNaN); },
       TRIEQ_EQ_INVALID_ARGUMENT},
      {"NaN sharpness", [](trieq_eq* e) { return trieq_eq_set_peak(e, 100, 0, kNaN); },
       TRIEQ_EQ_INVALID_ARGUMENT},
  };
  const std::vector<float> input = Noise(2 * 3000, 9);
  for (bool on : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? ", bands on" : ", bands off"));
      Eq eq = Make(44100, 2), twin = Make(44100, 2);
      const Bands bands = on ? EveryBand(6, -6, 9) : EveryBand(0, 0, 0);
      SetLikeJob(eq.get(), bands);
      SetLikeJob(twin.get(), bands);
      std::vector<float> x = input, y = input;
      trieq_eq_process(eq.get(), x.data(), 1000);
      trieq_eq_process(twin.get(), y.data(), 1000);
      EXPECT_EQ(c.call(eq.get()), c.expected);
      for (double hz : {50.0, 1500.0, 7000.0}) {
        EXPECT_EQ(trieq_eq_response_db(eq.get(), hz), trieq_eq_response_db(twin.get(), hz));
      }
      trieq_eq_process(eq.get(), x.data() + 2000, 2000);
      trieq_eq_process(twin.get(), y.data() + 2000, 2000);
      EXPECT_EQ(DifferingSamples(x, y), 0u) << "history or coefficients changed";
    }
  }
  EXPECT_EQ(trieq_eq_set_peak(nullptr, 100, 3, 2), TRIEQ_EQ_INVALID_ARGUMENT);
  trieq_eq_process(nullptr, nullptr, 5);
  trieq_eq_reset(nullptr);
  trieq_eq_destroy(nullptr);
}

TEST(StreamEq, CreateRefusesWhatItCannotServe) {
  for (int channels : {0, -1, 65}) EXPECT_EQ(trieq_eq_create(44100, channels), nullptr) << channels;
  for (double rate : {0.0, -44100.0, kInf, kNaN}) EXPECT_EQ(trieq_eq_create(rate, 2), nullptr) << rate;
  for (int channels : {1, 64}) trieq_eq_destroy(Make(8000, channels).release());
  // A subnormal rate: its period is infinite, every design refused, and the
  // response (of no band) 0 dB, 0 Hz times that period included.
  Eq tiny = Make(4.9e-324, 1);
  EXPECT_EQ(trieq_eq_set_peak(tiny.get(), 1000.0, 6.0, 2.0), TRIEQ_EQ_INVALID_ARGUMENT);
  for (double hz : {0.0, 1.0}) EXPECT_EQ(trieq_eq_response_db(tiny.get(), hz), 0.0) << hz;
}

TEST(StreamEq, ResetStartsTheHistoryAgainAndKeepsTheSettings) {
  const std::vector<float> input = Noise(3 * 2500, 4);
  Eq fresh = Make(32000, 3), used = Make(32000, 3);
  SetLikeJob(fresh.get(), EveryBand(6, -6, 9));
  SetLikeJob(used.get(), EveryBand(6, -6, 9));
  std::vector<float> scratch = Noise(3 * 700, 8);
  trieq_eq_process(used.get(), scratch.data(), 700);
  trieq_eq_reset(used.get());
  EXPECT_EQ(DifferingSamples(InCalls(used.get(), input, 3, {2500}),
                             InCalls(fresh.get(), input, 3, {2500})), 0u);
}

// A band switched off and later on again starts from zero history on every
// channel, as in a new equaliser; the bands that stayed on run on. The
// reference never had the band on before: the same calls with its first
// time on left out. The band switched is the last in the cascade of those
// on, so the ones before it see the same input either way.
TEST(StreamEq, BandSwitchedOnAgainStartsFromZeroHistory) {
  using Set = std::function<trieq_eq_result(trieq_eq*, double gain)>;
  const Set low = [](trieq_eq* e, double g) { return trieq_eq_set_low_shelf(e, 300.0, g); };
  const Set high = [](trieq_eq* e, double g) { return trieq_eq_set_high_shelf(e, 6000.0, g); };
  const Set peak = [](trieq_eq* e, double g) { return trieq_eq_set_peak(e, 1500.0, g, 3.0); };
  struct Case {
    const char* name;
    int channels;
    Set band;
    Bands alwaysOn;  // the other bands, on throughout
  };
  const Case cases[] = {
      {"low shelf alone, mono", 1, low, EveryBand(0, 0, 0)},
      {"high shelf alone, stereo", 2, high, EveryBand(0, 0, 0)},
      {"peak alone, 3 channels", 3, peak, EveryBand(0, 0, 0)},
      {"peak after both shelves, stereo", 2, peak, EveryBand(-9, 5, 0)},
      {"high shelf after the low shelf, 5 channels", 5, high, EveryBand(12, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = 1500, ch = static_cast<size_t>(c.channels);
    const std::vector<float> input = Noise(3 * n * ch, 21);
    std::vector<float> x = input, y = input;
    Eq eq = Make(44100, c.channels), fresh = Make(44100, c.channels);
    SetLikeJob(eq.get(), c.alwaysOn);
    SetLikeJob(fresh.get(), c.alwaysOn);
    // On for a while, with a loud ring left in its history, then off.
    ASSERT_EQ(c.band(eq.get(), 18.0), TRIEQ_EQ_OK);
    trieq_eq_process(eq.get(), x.data(), n);
    trieq_eq_process(fresh.get(), y.data(), n);
    ASSERT_EQ(c.band(eq.get(), 0.0), TRIEQ_EQ_OK);
    ASSERT_EQ(c.band(eq.get(), 0.0), TRIEQ_EQ_OK);
    trieq_eq_process(eq.get(), x.data() + n * ch, n);
    trieq_eq_process(fresh.get(), y.data() + n * ch, n);
    // On again, at another gain: the first time for the reference.
    ASSERT_EQ(c.band(eq.get(), -6.0), TRIEQ_EQ_OK);
    ASSERT_EQ(c.band(fresh.get(), -6.0), TRIEQ_EQ_OK);
    trieq_eq_process(eq.get(), x.data() + 2 * n * ch, n);
    trieq_eq_process(fresh.get(), y.data() + 2 * n * ch, n);
    const std::vector<float> lastX(x.begin() + 2 * n * ch, x.end());
    const std::vector<float> lastY(y.begin() + 2 * n * ch, y.end());
    EXPECT_EQ(DifferingSamples(lastX, lastY), 0u) << "of " << lastX.size();
  }
}

TEST(StreamEq, VersionIsTheHeaders) {
  EXPECT_EQ(trieq_eq_version(), TRIEQ_EQ_VERSION);
  EXPECT_EQ(TRIEQ_EQ_VERSION / 10000, TRIEQ_EQ_VERSION_MAJOR);
}

// --- The host's floating-point settings -----------------------------------------

// Every call of a session under `fp`, which must be in force again after each;
// returns the samples and the responses' bits.
std::vector<uint64_t> SessionUnder(const HostFp& fp, int* wrong) {
  std::vector<float> x = Noise(2 * 5000, 12);
  Lcg lcg{3};
  for (size_t i = 4000; i < 4600; ++i) x[i] = lcg.Subnormal();
  x[4700] = std::numeric_limits<float>::infinity();
  x[4901] = std::numeric_limits<float>::max();
  x[5003] = std::numeric_limits<float>::quiet_NaN();
  std::vector<double> responses(4);
  trieq_eq* eq = nullptr;
  const std::function<void()> calls[] = {
      [&] { eq = trieq_eq_create(44100, 2); },
      [&] { trieq_eq_set_low_shelf(eq, 120.5, 24.0); },
      [&] { trieq_eq_set_high_shelf(eq, 9000.0, -7.3); },
      [&] { trieq_eq_set_peak(eq, 1300.0, 24.0, 1.7); },
      [&] { trieq_eq_set_peak(eq, 0.0, 3.0, 2.0); },  // refused
      [&] { trieq_eq_process(eq, x.data(), 1999); },
      [&] { trieq_eq_process(eq, x.data() + 2 * 1999, 5000 - 1999); },
      [&] { responses[0] = trieq_eq_response_db(eq, 1300.0); },
      [&] { trieq_eq_response(eq, 77.0, &responses[1], &responses[2]); },
      [&] { responses[3] = trieq_eq_response_db(eq, 22050.0); },
      [&] { trieq_eq_reset(eq); },
  };
  for (const auto& call : calls) {
    HostFp after;
    {
      ScopedHostFp scope(fp);
      call();
      after = ReadHostFp();
    }
    *wrong += after != fp;
  }
  trieq_eq_destroy(eq);
  std::vector<uint64_t> bits;
  for (float v : x) bits.push_back(FloatBits(v));
  for (double d : responses) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    bits.push_back(b);
  }
  return bits;
}

TEST(StreamEq, HostFloatingPointSettingsChangeNothingAndAreGivenBack) {
  int wrong = 0;
  const std::vector<uint64_t> reference = SessionUnder(MakeHostFp(kMxcsrDefault, kX87Default), &wrong);
  EXPECT_EQ(wrong, 0);
  for (const HostCase& host : kUnusualHosts) {
    SCOPED_TRACE(host.name);
    int changed = 0;
    const std::vector<uint64_t> got = SessionUnder(host.fp, &changed);
    EXPECT_EQ(changed, 0) << "calls after which the host's settings were not its own";
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != reference[i];
    EXPECT_EQ(differ, 0u) << "of " << got.size() << " samples and responses";
  }
}

}  // namespace
}  // namespace trieq_test
