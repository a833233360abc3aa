// Files of more than two channels: run as stereo pairs and a mono remainder,
// each the same as its channels split into a file of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 10000;  // two whole blocks and a short one

// Channels [first, first + count) of interleaved `samples` of `channels`.
std::vector<float> Columns(const std::vector<float>& samples, int channels, int first, int count) {
  std::vector<float> out;
  for (size_t f = 0; f * channels < samples.size(); ++f) {
    for (int c = 0; c < count; ++c) out.push_back(samples[f * channels + first + c]);
  }
  return out;
}

std::vector<int32_t> Columns(const std::vector<int32_t>& samples, int channels, int first,
                             int count) {
  std::vector<int32_t> out;
  for (size_t f = 0; f * channels < samples.size(); ++f) {
    for (int c = 0; c < count; ++c) out.push_back(samples[f * channels + first + c]);
  }
  return out;
}

// The number after `before` in the summary: "peak -3.01 dBFS", "12 clipped".
double NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? -1e9 : std::strtod(text.c_str() + at + before.size(), nullptr);
}
long long CountBefore(const std::string& text, const std::string& after) {
  const size_t at = text.find(after);
  if (at == std::string::npos) return -1;
  const size_t start = text.find_last_of(' ', at - 1);
  return std::atoll(text.c_str() + start + 1);
}

struct Case {
  const char* name;
  int channels;
  std::vector<std::string> options;  // besides the bands
  int bits;                          // of the output; 0: float
  double amplitude;                  // of the input
  int rate = kRate;                  // of the output
};

// Every pair and the remainder, run from its own file, gives what the many-
// channel run gives for those channels, bit for bit; the summary's peak and
// clip count are those of all the channels. With dither, the first two
// channels are dithered as in a stereo file, and the others each draw their
// own noise.
TEST(ManyChannels, EachPairIsTheRunOfItsChannelsAlone) {
  const std::vector<std::string> bands = {"--low-shelf", "200:4", "--peak", "1k:9:3"};
  const Case cases[] = {
      {"3 float", 3, {"--type", "float"}, 0, 0.5},
      {"6 float", 6, {"--type", "float"}, 0, 0.5},
      {"5 swept", 5, {"--type", "float", "--sweep", "300:3k"}, 0, 0.5},
      {"6 pcm16 no dither, clipping", 6, {"--type", "pcm16", "--no-dither"}, 16, 0.9},
      {"3 pcm24", 3, {"--type", "pcm24"}, 24, 0.5},
      {"4 pcm16 dithered", 4, {"--type", "pcm16"}, 16, 0.5},
      {"5 pcm16 dithered", 5, {"--type", "pcm16"}, 16, 0.5},
      // Resampled over all channels before the pairs, each as alone.
      {"5 float at 48 kHz", 5, {"--type", "float", "--rate", "48k"}, 0, 0.5, 48000},
      {"6 pcm16 at 22.05 kHz", 6, {"--type", "pcm16", "--rate", "22050"}, 16, 0.5, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Audio stored = WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels,
                                    kRate, TestSignal(c.channels, kFrames, c.amplitude, 5));
    const std::vector<std::string> options = Args(bands, c.options);
    const CliResult all = RunCli(Args({"process", dir / "in.wav", dir / "all.wav"}, options));
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.err.find(std::to_string(c.channels) + " channels " + std::to_string(c.rate) +
                           " Hz"),
              std::string::npos)
        << all.err;
    const Audio whole = ReadAudio(dir / "all.wav");
    ASSERT_EQ(whole.channels, c.channels);
    ASSERT_EQ(whole.Frames(), kFrames * c.rate / kRate);
    const std::vector<int32_t> wholePcm =
        c.bits != 0 ? ReadPcm(dir / "all.wav", c.bits) : std::vector<int32_t>();

    const bool dithered = c.bits == 16 &&
                          std::find(c.options.begin(), c.options.end(), "--no-dither") ==
                              c.options.end();
    double peak = -1e9;
    long long clipped = 0;
    for (int first = 0; first < c.channels; first += 2) {
      const int count = std::min(2, c.channels - first);
      SCOPED_TRACE("channels from " + std::to_string(first + 1));
      const std::string part = dir / ("part" + std::to_string(first) + ".wav");
      const std::string out = dir / ("out" + std::to_string(first) + ".wav");
      WriteAudio(part, SF_FORMAT_WAV | SF_FORMAT_FLOAT, count, kRate,
                 Columns(stored.samples, c.channels, first, count));
      const CliResult alone = RunCli(Args({"process", part, out}, options));
      ASSERT_EQ(alone.status, 0) << alone.err;
      peak = std::max(peak, NumberAfter(alone.err, "peak "));
      clipped += CountBefore(alone.err, " clipped samples");
      // Dither differs from a file of these channels alone past the first
      // pair: channel k draws generator k, there and in no other file.
      if (dithered && first > 0) continue;
      if (c.bits == 0) {
        EXPECT_TRUE(SameBits(Columns(whole.samples, c.channels, first, count),
                             ReadAudio(out).samples));
        if (c.options.size() == 2) {  // no sweep: the library called directly agrees
          Bands b;
          b.lowShelfFreq = 200.0f;
          b.lowShelfGain = 4;
          b.peakFreq = 1000.0f;
          b.peakGain = 9;
          b.peakQ = 3;
          EXPECT_TRUE(SameBits(Columns(whole.samples, c.channels, first, count),
                               LibraryOutput(Columns(stored.samples, c.channels, first, count),
                                             count, kRate, b)));
        }
      } else {
        EXPECT_EQ(Columns(wholePcm, c.channels, first, count), ReadPcm(out, c.bits));
      }
    }
    EXPECT_DOUBLE_EQ(NumberAfter(all.err, "peak "), peak) << all.err;
    EXPECT_EQ(CountBefore(all.err, " clipped samples"), clipped) << all.err;
    if (clipped > 0) {
      EXPECT_NE(all.err.find("trieq: warning: " + std::to_string(clipped) + " samples clipped"),
                std::string::npos)
          << all.err;
    }
  }
}

// Normalising measures all the channels at once and gives them one gain, and
// the realised-response check speaks once for the file: never pair by pair.
// The last pair is quieter, so that a gain found per pair would differ.
TEST(ManyChannels, OneLevelAndOneCheckForTheWholeFile) {
  struct LevelCase {
    std::vector<std::string> options;
    const char* says;  // in the summary
  } const cases[] = {
      {{"--norm", "-1"}, "normalised to -1.00 dBFS peak"},
      {{"--loudness", "-23"}, "normalised to -23.0 LUFS"},
  };
  constexpr int kChannels = 6;
  TempDir dir;
  // A second: loudness is measured over 400 ms blocks.
  std::vector<float> signal = TestSignal(kChannels, kRate, 0.5, 9);
  for (size_t i = 4; i < signal.size(); i += kChannels) {
    signal[i] *= 0.25f;
    signal[i + 1] *= 0.25f;
  }
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kChannels, kRate, signal);
  // A high shelf this near the top turns the other way: one warning.
  const std::vector<std::string> bands = {"--type", "float", "--peak", "1k:6:2",
                                          "--high-shelf", "20k:12"};
  const CliResult plain = RunCli(Args({"process", dir / "in.wav", dir / "plain.wav"}, bands));
  ASSERT_EQ(plain.status, 0) << plain.err;
  size_t warnings = 0;
  for (size_t at = 0; (at = plain.err.find("--high-shelf", at)) != std::string::npos; ++at) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << plain.err;
  const Audio equalised = ReadAudio(dir / "plain.wav");
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r =
        RunCli(Args(Args({"process", dir / "in.wav", dir / "out.wav", "-f"}, bands), c.options));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const Audio out = ReadAudio(dir / "out.wav");
    ASSERT_EQ(out.samples.size(), equalised.samples.size());
    // Every channel's largest sample scaled by the same gain.
    std::vector<double> peakIn(kChannels, 0.0), peakOut(kChannels, 0.0);
    for (size_t i = 0; i < out.samples.size(); ++i) {
      peakIn[i % kChannels] = std::max(peakIn[i % kChannels], std::fabs(double{equalised.samples[i]}));
      peakOut[i % kChannels] = std::max(peakOut[i % kChannels], std::fabs(double{out.samples[i]}));
    }
    const double gain = peakOut[0] / peakIn[0];
    EXPECT_NE(gain, 1.0);
    for (int ch = 1; ch < kChannels; ++ch) EXPECT_NEAR(peakOut[ch] / peakIn[ch], gain, 1e-6 * gain);
  }
}

}  // namespace
}  // namespace cli_test
