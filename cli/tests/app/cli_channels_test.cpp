// Files of more than two channels: run as stereo pairs and a mono remainder,
// each the same as its channels split into a file of their own.
#include <gtest/gtest.h>

#include <algorithm>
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Audio stored = WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels,
                                    kRate, TestSignal(c.channels, kFrames, c.amplitude, 5));
    const std::vector<std::string> options = Args(bands, c.options);
    const CliResult all = RunCli(Args({"process", dir / "in.wav", dir / "all.wav"}, options));
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.err.find(std::to_string(c.channels) + " channels 44100 Hz"), std::string::npos)
        << all.err;
    const Audio whole = ReadAudio(dir / "all.wav");
    ASSERT_EQ(whole.channels, c.channels);
    ASSERT_EQ(whole.Frames(), kFrames);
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

}  // namespace
}  // namespace cli_test
