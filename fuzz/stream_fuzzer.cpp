// libFuzzer harness for the streaming library (trieq_eq.h). From the fuzz
// bytes it runs a session of create, set (any band, any value, refused ones
// included), process in pieces of any length, reset and destroy, in one of
// two modes chosen by the first byte:
//
//   job:  what a record of _StartFilter can say: 1 or 2 channels, a whole
//         sample rate, whole-number gains and sharpness, float frequencies,
//         bands set before the first frame and, when swept, again at every
//         4096-frame boundary; between them refused calls and gain-0 calls
//         on bands that are off, which must change nothing. The output must
//         be _StartFilter's bits for that job whenever every band that is on
//         had its first design accepted (otherwise _StartFilter runs the
//         band as a pass-through, which this library does not).
//   free: 1 to 64 channels, any rate, any doubles for the settings, process
//         calls of any length, resets. Each of two channels (the first and
//         the last) is followed by a mono equaliser given the same calls, fed
//         that channel alone and in other pieces: its samples, the results
//         of its set calls and its response must be the same bits.
//
// Input layout (little-endian; missing bytes read as zero), in the order the
// harness reads it (fuzz/make_seeds writes the same):
//   job:  u8 mode (even), u8 channels, u8 rate, u8 flags (bit 0: sweep),
//         u16 frames, three bands (frequency, gain byte; the peak a sharpness
//         byte too), u8 sweep count and that many frequencies, u32 sample
//         seed, then per piece a u8 call (refused or gain-0 call first, or
//         none) and a u16 length.
//   free: u8 mode (odd), u8 channels, rate (u8 choice, u64 bits), u32 sample
//         seed, then per step a u8 operation and its arguments.
// A frequency is a u8 choice from a table or, from 200 on, raw float (job)
// or double (free) bits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_host.h"
#include "fuzz_input.h"
#include "trieq/trieq_eq.h"

const char* const trieq_fuzz::kChecked = "streaming library";

namespace {

using trieq_test::Bands;

using trieq_fuzz::Bytes;

constexpr double kFrequencies[] = {20.0, 100.0, 300.0, 1000.0, 1500.5, 6000.0, 12345.678,
                                   20000.0, 0.0, -50.0, 1.0e30};
constexpr uint32_t kRates[] = {44100, 48000, 8000, 22050, 96000, 192000, 11025, 1};
constexpr size_t kBlock = 4096;

double Frequency(Bytes& in, bool asFloat) {
  const uint8_t choice = in.U8();
  if (choice < 200) return kFrequencies[choice % (sizeof kFrequencies / sizeof kFrequencies[0])];
  if (asFloat) {
    const uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  const uint64_t bits = in.U64();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A gain or sharpness as a double: whole numbers, quarters, or raw bits.
double Setting(Bytes& in) {
  const uint8_t mode = in.U8();
  const uint8_t v = in.U8();
  if (mode < 100) return static_cast<double>(v % 61) - 30.0;
  if (mode < 200) return (static_cast<double>(v) - 128.0) / 4.0;
  const uint64_t bits = in.U64();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Noise with the odd value (NaN, infinity, subnormal, zero of either sign).
std::vector<float> Samples(size_t count, uint32_t seed) {
  std::vector<float> x = trieq_test::Noise(count, seed | 1u);
  static const uint32_t kOdd[] = {0x7FC00000u, 0xFF800000u, 0x00000001u, 0x80000000u, 0x7F7FFFFFu};
  for (size_t i = seed % 997; i < count; i += 997) x[i] = trieq_test::FromBits(kOdd[i % 5]);
  return x;
}

bool SameBits(const float* a, const float* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// --- job mode ---------------------------------------------------------------------

trieq_eq_result SetBand(trieq_eq* eq, int band, double hz, double gain, double q) {
  switch (band) {
    case 0: return trieq_eq_set_low_shelf(eq, hz, gain);
    case 1: return trieq_eq_set_high_shelf(eq, hz, gain);
    default: return trieq_eq_set_peak(eq, hz, gain, q);
  }
}

void JobSession(Bytes& in) {
  const int channels = 1 + in.U8() % 2;
  const uint32_t rate = kRates[in.U8() % (sizeof kRates / sizeof kRates[0])];
  const bool swept = (in.U8() & 1) != 0;
  const size_t frames = in.U16() % (5 * kBlock + 200);
  Bands bands;
  float* freqs[] = {&bands.lowShelfFreq, &bands.highShelfFreq, &bands.peakFreq};
  int32_t* gains[] = {&bands.lowShelfGain, &bands.highShelfGain, &bands.peakGain};
  for (int b = 0; b < 3; ++b) {
    *freqs[b] = static_cast<float>(Frequency(in, true));
    *gains[b] = in.U8() % 61 - 30;
  }
  bands.peakQ = in.U8() % 21;
  std::vector<double> sweepHz(1 + in.U8() % 8);
  for (double& hz : sweepHz) hz = static_cast<double>(static_cast<float>(Frequency(in, true)));
  const std::vector<float> input = Samples(frames * static_cast<size_t>(channels), in.U32());

  trieq_eq* eq = trieq_eq_create(rate, channels);
  CHECK(eq != nullptr, rate, channels);
  // The record's bands, as _StartFilter designs them first.
  bool comparable = true;
  for (int b = 0; b < 3; ++b) {
    if (*gains[b] == 0) continue;
    comparable &= SetBand(eq, b, *freqs[b], *gains[b], bands.peakQ) == TRIEQ_EQ_OK;
  }
  std::vector<float> x = input;
  for (size_t done = 0, block = 0; done < frames; ++block) {
    if (swept) {
      for (int b = 0; b < 3; ++b) {
        if (*gains[b] != 0) SetBand(eq, b, sweepHz[block % sweepHz.size()], *gains[b], bands.peakQ);
      }
    }
    const size_t end = std::min(frames, done + kBlock);
    while (done < end) {
      // Calls that must change nothing: a refused one, or switching off a
      // band that is off.
      const uint8_t call = in.U8();
      const int band = call % 3;
      if (call >= 240) {
        const trieq_eq_result r = SetBand(eq, band, 1000.0, 24.5, 2.0);
        CHECK(r == TRIEQ_EQ_GAIN_OUT_OF_RANGE, r);
      } else if (call >= 230) {
        const trieq_eq_result r = SetBand(eq, band, std::nan(""), 6.0, 2.0);
        CHECK(r == TRIEQ_EQ_INVALID_ARGUMENT, r);
      } else if (call >= 220 && *gains[band] == 0) {
        CHECK(SetBand(eq, band, 500.0, 0.0, 2.0) == TRIEQ_EQ_OK);
      }
      // A length of 0 is called as such, then stands for the rest of the
      // block (so that the bytes running out ends the stream).
      size_t n = std::min<size_t>(end - done, in.U16() % (kBlock + 1));
      float* at = x.data() + done * static_cast<size_t>(channels);
      if (n == 0) {
        trieq_eq_process(eq, at, 0);
        n = end - done;
      }
      trieq_eq_process(eq, at, n);
      done += n;
    }
  }
  trieq_eq_destroy(eq);
  if (!comparable) return;
  const std::vector<float> expected = trieq_test::LibraryOutput(
      input, static_cast<int16_t>(channels), rate, bands,
      swept ? trieq_test::SweepTable(sweepHz) : trieq_test::SweepRule(nullptr));
  CHECK(expected.size() == x.size(), static_cast<long>(expected.size()), static_cast<long>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    CHECK(trieq_test::FloatBits(x[i]) == trieq_test::FloatBits(expected[i]), static_cast<long>(i),
          static_cast<long>(x.size()));
  }
}

// --- free mode --------------------------------------------------------------------

constexpr size_t kFreeSampleBudget = 1 << 17;  // samples processed per input, at most
constexpr int kMaxSteps = 64;

void FreeSession(Bytes& in) {
  const int channels = 1 + in.U8() % TRIEQ_EQ_MAX_CHANNELS;
  const uint8_t rateChoice = in.U8();
  double rate = kRates[rateChoice % (sizeof kRates / sizeof kRates[0])];
  if (rateChoice >= 200) {
    const uint64_t bits = in.U64();
    std::memcpy(&rate, &bits, sizeof rate);
  }
  uint32_t seed = in.U32();
  trieq_eq* eq = trieq_eq_create(rate, channels);
  const bool usable = rate > 0.0 && std::isfinite(rate);
  CHECK((eq != nullptr) == usable, channels);
  if (eq == nullptr) return;
  // Mono twins of the first and the last channel.
  const int followed[2] = {0, channels - 1};
  const int twins = channels > 1 ? 2 : 1;
  trieq_eq* twin[2] = {trieq_eq_create(rate, 1), twins > 1 ? trieq_eq_create(rate, 1) : nullptr};
  CHECK(twin[0] != nullptr && (twins == 1 || twin[1] != nullptr));

  size_t budget = kFreeSampleBudget;
  std::vector<float> x, alone;
  for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
    const uint8_t op = in.U8() % 8;
    if (op < 3) {
      const double hz = Frequency(in, false);
      const double gain = Setting(in);
      const double q = op == 2 ? Setting(in) : 0.0;
      const trieq_eq_result r = SetBand(eq, op, hz, gain, q);
      for (int t = 0; t < twins; ++t) CHECK(SetBand(twin[t], op, hz, gain, q) == r, r);
    } else if (op < 7) {
      size_t n = in.U16() % 5000;
      n = std::min(n, budget / static_cast<size_t>(channels));
      budget -= n * static_cast<size_t>(channels);
      x = Samples(n * static_cast<size_t>(channels), seed++);
      const std::vector<float> before = x;
      // The equaliser in up to three pieces, the twins in two others.
      const size_t cut1 = n == 0 ? 0 : in.U16() % (n + 1);
      const size_t cut2 = cut1 + (n - cut1 == 0 ? 0 : in.U16() % (n - cut1 + 1));
      const size_t ch = static_cast<size_t>(channels);
      trieq_eq_process(eq, x.data(), cut1);
      trieq_eq_process(eq, x.data() + cut1 * ch, cut2 - cut1);
      trieq_eq_process(eq, x.data() + cut2 * ch, n - cut2);
      for (int t = 0; t < twins; ++t) {
        alone = trieq_test::Channel(before, channels, followed[t]);
        const size_t half = seed % (n + 1);
        trieq_eq_process(twin[t], alone.data(), half);
        trieq_eq_process(twin[t], alone.data() + half, n - half);
        const std::vector<float> mine = trieq_test::Channel(x, channels, followed[t]);
        CHECK(SameBits(mine.data(), alone.data(), n), followed[t], static_cast<long>(n));
      }
    } else {
      trieq_eq_reset(eq);
      for (int t = 0; t < twins; ++t) trieq_eq_reset(twin[t]);
    }
    const double hz = Frequency(in, false);
    for (int t = 0; t < twins; ++t) {
      CHECK(SameDouble(trieq_eq_response_db(eq, hz), trieq_eq_response_db(twin[t], hz)), step);
    }
  }
  trieq_eq_destroy(eq);
  for (int t = 0; t < twins; ++t) trieq_eq_destroy(twin[t]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  if (in.U8() % 2 == 0) {
    JobSession(in);
  } else {
    FreeSession(in);
  }
  // What null and empty arguments must do: nothing.
  trieq_eq_process(nullptr, nullptr, 1);
  trieq_eq_reset(nullptr);
  trieq_eq_destroy(nullptr);
  return 0;
}
