// The rules of audio/ called directly: sample conversion and dither, the
// formats an output gets and what they hold, the statistics of a stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/dither.h"
#include "audio/level_meter.h"
#include "audio/pcm_dither.h"
#include "audio/output_capacity.h"
#include "audio/output_file.h"
#include "audio/sample_conversion.h"
#include "audio/sample_formats.h"
#include "audio/sample_stats.h"
#include "base/command.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/paths.h"
#include "files/fd_sink.h"
#include "files/sndfile_messages.h"

namespace trieq_cli {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

const float kNaN = std::numeric_limits<float>::quiet_NaN();

float Up(float v) { return std::nextafter(v, kInf); }

float Down(float v) { return std::nextafter(v, -kInf); }

// ------------------------------------------------------ float to integer

struct PcmCase {
  const char* what;
  float in;
  int64_t expected;  // the sample, right-justified
  bool clipped;
};

// Every case at the edges of full scale for one sample width: `top` and
// `bottom` are the largest and the most negative sample.
std::vector<PcmCase> EdgeCases(int bits) {
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t bottom = -(int64_t{1} << (bits - 1));
  const float scale = std::ldexp(1.0f, bits - 1);
  std::vector<PcmCase> cases = {
      {"+1.0 saturates, never wraps", 1.0f, top, true},
      {"just above +1.0", Up(1.0f), top, true},
      {"-1.0 is the most negative sample", -1.0f, bottom, false},
      // Below -1.0 by one float: less than half a step for 8 and 16 bits.
      {"just below -1.0", Down(-1.0f), bottom, bits >= 24},
      {"+infinity", kInf, top, true},
      {"-infinity", -kInf, bottom, true},
      {"the largest float", std::numeric_limits<float>::max(), top, true},
      {"NaN becomes 0, not a clip", kNaN, 0, false},
      {"-0.0", -0.0f, 0, false},
      {"one half", 0.5f, int64_t{1} << (bits - 2), false},
      {"one step", 1.0f / scale, 1, false},
      {"half a step rounds to even (0)", 0.5f / scale, 0, false},
      {"one and a half steps round to even (2)", 1.5f / scale, 2, false},
  };
  if (bits <= 24) {
    // The top sample itself, and half a step above it, which rounds (to
    // even) onto +1.0 and so saturates.
    cases.push_back({"the top sample", static_cast<float>(top) / scale, top, false});
    cases.push_back({"half a step above the top", (static_cast<float>(top) + 0.5f) / scale, top,
                     true});
    cases.push_back({"just below +1.0 rounds onto +1.0", Down(1.0f), top, true});
    cases.push_back({"just above -1.0 rounds onto -1.0", Up(-1.0f), bottom, false});
  } else {
    // 32-bit samples are finer than a float near full scale: the float just
    // below 1 is 2^31 - 128 steps, held exactly.
    cases.push_back({"just below +1.0", Down(1.0f), top - 127, false});
    cases.push_back({"just above -1.0", Up(-1.0f), bottom + 128, false});
  }
  return cases;
}

TEST(SampleConversion, FloatToPcmSaturatesAtFullScaleForEveryWidth) {
  for (int bits : {8, 16, 24, 32}) {
    for (const PcmCase& c : EdgeCases(bits)) {
      SCOPED_TRACE(std::to_string(bits) + "-bit: " + c.what);
      bool clipped = false;
      const int32_t stored = FloatToPcm(c.in, bits, &clipped);
      EXPECT_EQ(stored >> (32 - bits), c.expected);
      if (bits < 32) {
        EXPECT_EQ(stored & ((int32_t{1} << (32 - bits)) - 1), 0);  // left-justified
      }
      EXPECT_EQ(clipped, c.clipped);
    }
  }
}

TEST(SampleConversion, FloatToPcmLeavesTheClipFlagSetOnceRaised) {
  bool clipped = true;
  EXPECT_EQ(FloatToPcm(0.25f, 16, &clipped), 8192 << 16);
  EXPECT_TRUE(clipped);
}

TEST(SampleConversion, EveryIntegerSampleSurvivesTheRoundTrip) {
  for (int bits : {8, 16, 24}) {
    const int shift = 32 - bits;
    int64_t failures = 0;
    int64_t clips = 0;
    for (int64_t v = -(int64_t{1} << (bits - 1)); v < (int64_t{1} << (bits - 1)); ++v) {
      const int32_t stored = static_cast<int32_t>(v * (int64_t{1} << shift));
      const float f = PcmToFloat(stored);
      bool clipped = false;
      if (FloatToPcm(f, bits, &clipped) != stored) ++failures;
      if (clipped || !(f >= -1.0f && f < 1.0f)) ++clips;
    }
    EXPECT_EQ(failures, 0) << bits << "-bit";
    EXPECT_EQ(clips, 0) << bits << "-bit";
  }
  EXPECT_EQ(PcmToFloat(std::numeric_limits<int32_t>::min()), -1.0f);
  // The largest 32-bit sample rounds to 1.0 as a float; written back it saturates.
  EXPECT_EQ(PcmToFloat(std::numeric_limits<int32_t>::max()), 1.0f);
}

// The rounding the integer outputs use is nearbyint's, ties to even, for
// every value a sample can come to; beyond 2^51 only the sign and the
// magnitude matter (they saturate).
TEST(SampleConversion, RoundToWholeIsNearbyintWhereSamplesLie) {
  const double big = 2251799813685248.0;  // 2^51
  const double cases[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994,
                          -0.49999999999999994, 32767.5, 32768.5, -32768.5, 8388607.5,
                          2147483647.5, -2147483648.5, 4503599627370495.5 / 2.0, big - 0.5,
                          -(big - 0.5), big - 1.0, 5e-324, -5e-324, 1e-300};
  for (double x : cases) {
    EXPECT_EQ(RoundToWhole(x), std::nearbyint(x)) << std::hexfloat << x;
  }
  // Values a sample times its scale and the dither can take, at random.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 1000000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double x = (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5) * 0x1.0p34;
    ASSERT_EQ(RoundToWhole(x), std::nearbyint(x)) << std::hexfloat << x;
  }
  for (double x : {big, 3 * big, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_GE(RoundToWhole(x), big / 2) << x;
    EXPECT_LE(RoundToWhole(-x), -big / 2) << x;
  }
  EXPECT_TRUE(std::isnan(RoundToWhole(std::numeric_limits<double>::quiet_NaN())));
}

TEST(SampleConversion, FloatEncodersGetFullScaleAtMost) {
  struct Case {
    float in;
    float expected;
    bool clipped;
  } const cases[] = {
      {1.0f, 1.0f, false},   {Up(1.0f), 1.0f, true},   {-1.0f, -1.0f, false},
      {Down(-1.0f), -1.0f, true}, {kInf, 1.0f, true}, {-kInf, -1.0f, true},
      {0.25f, 0.25f, false},
  };
  for (const Case& c : cases) {
    bool clipped = false;
    EXPECT_EQ(ClipToFullScale(c.in, &clipped), c.expected) << c.in;
    EXPECT_EQ(clipped, c.clipped) << c.in;
  }
  bool clipped = false;
  EXPECT_TRUE(std::isnan(ClipToFullScale(kNaN, &clipped)));
  EXPECT_FALSE(clipped);
}

TEST(Options, SampleTypesByName) {
  EXPECT_EQ(ParseSampleType("pcm16"), SF_FORMAT_PCM_16);
  EXPECT_EQ(ParseSampleType("float"), SF_FORMAT_FLOAT);
  for (const SampleType& t : SampleTypes()) EXPECT_EQ(ParseSampleType(t.name), t.subtype);
  // Names in any case, as OUT's extension; bit depths alone name PCM.
  struct Alias {
    const char* typed;
    int subtype;
  } const aliases[] = {{"PCM16", SF_FORMAT_PCM_16}, {"Float", SF_FORMAT_FLOAT},
                       {"8", SF_FORMAT_PCM_S8},      {"16", SF_FORMAT_PCM_16},
                       {"24", SF_FORMAT_PCM_24},     {"32", SF_FORMAT_PCM_32}};
  for (const Alias& a : aliases) EXPECT_EQ(ParseSampleType(a.typed), a.subtype) << a.typed;
  for (const char* bad : {"12", "64", "024", "16bit", "pcm", ""}) {
    try {
      ParseSampleType(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(SampleTypeNames() + ", or 8, 16, 24, 32"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(ContainerName("FLAC"), "flac");
  EXPECT_EQ(ContainerName("Wav"), "wav");
  EXPECT_THROW(ContainerName("flac2"), UsageError);
}

// ------------------------------------------------------ output formats

TEST(OutputFormat, TheExtensionPicksTheContainerAndTheInputTheType) {
  struct Case {
    int input;
    const char* out;
    int type;
    int expected;
  } const cases[] = {
      // The input's sample type where the container holds it.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "o.aiff", 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      // Else the container's usual one: FLAC holds no floats, so 24 bits.
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.ogg", 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.opus", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      // ".opus" is Opus even from Vorbis, which Ogg would hold; ".ogg" keeps Opus.
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.opus", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, "o.ogg", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.mp3", 0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      // MP3 in: libsndfile's check would pass MPEG in WAV, which it cannot write.
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.wav", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.mp3", 0,
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      // Upper-case extensions; no extension ("-", a device) keeps the container.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "O.FLAC", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "dir.wav/out", 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "-", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      // 8 bits: WAV holds them unsigned, AIFF signed.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_PCM_S8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.aiff", SF_FORMAT_PCM_S8,
       SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_PCM_U8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_ULAW, SF_FORMAT_WAV | SF_FORMAT_ULAW},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.caf", SF_FORMAT_ALAC_24, SF_FORMAT_CAF | SF_FORMAT_ALAC_24},
      // ".wav" keeps a WAVEX or RF64 input's flavour.
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "o.wav", 0, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "o.wav", 0, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      // --type wins.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "o.flac", SF_FORMAT_PCM_S8,
       SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeFormat(c.input) + " to " + c.out);
    EXPECT_EQ(ChooseOutputFormat(c.input, c.out, c.type, 2), c.expected)
        << DescribeFormat(ChooseOutputFormat(c.input, c.out, c.type, 2));
  }
  // --format names the container whatever OUT is called.
  EXPECT_EQ(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "-", 0, 2, "flac"),
            SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "take.1", 0, 2, "opus"),
            SF_FORMAT_OGG | SF_FORMAT_OPUS);
  // An extension or a format name it does not know is refused with the list.
  for (const auto& [out, container] : {std::pair<const char*, const char*>{"o.xyz", ""},
                                       {"o.dat", ""}, {"-", "xyz"}, {"o.wav", "wavv"}}) {
    try {
      ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, out, 0, 2, container);
      ADD_FAILURE() << out << " --format " << container << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(ExtensionNames()), std::string::npos) << e.what();
    }
  }
  // A type the container cannot hold is the user's to change.
  EXPECT_THROW(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.flac", SF_FORMAT_FLOAT, 2),
               UsageError);
  EXPECT_THROW(ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_VORBIS, 2),
               UsageError);
}

// ------------------------------------------------------ many files

// What each format holds, at the frame on either side of its limit; a WAV
// past it becomes RF64 and the others are refused before any work.
TEST(OutputCapacity, AWavPastItsSizesIsRf64AndTheOthersAreRefused) {
  constexpr int64_t kUnknown = -1;
  const int64_t pcm16Stereo = kMost32BitBytes / 4;  // frames of 4 bytes
  struct Case {
    int format;
    int channels;
    int64_t frames;
    int planned;        // 0: refused
    bool downgrade;
    const char* message;  // of the refusal, "" for none
  } const cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, pcm16Stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, pcm16Stereo + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
       false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, pcm16Stereo + 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       false, ""},
      // A stereo float file of 1,073,751,824 frames: past 4 GiB of data.
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1073751824, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 1000000000, SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
       false, ""},
      // A length known only at the end: RF64 that stays a WAV when small.
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kUnknown, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true, ""},
      // RF64 holds no ADPCM: a WAV of it that passes is refused, an unknown
      // length stays a WAV, held to its limit while running.
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 2000000000, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
       false, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 2147000000, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, false,
       ""},
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, kUnknown, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
       false, ""},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, pcm16Stereo, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, pcm16Stereo + 1, 0, false,
       "o.aiff: 4.00 GiB of audio data (1073479681 frames of AIFF 16-bit PCM, stereo); accepted "
       "in AIFF: at most 4 GiB; formats that hold it: wav (written as RF64), flac, au, caf, w64, "
       "rf64"},
      {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 1073751824, 0, false,
       "o.aiff: 8.00 GiB of audio data (1073751824 frames of AIFF 32-bit float, stereo); "
       "accepted in AIFF: at most 4 GiB; formats that hold it: wav (written as RF64), au, caf, "
       "w64, rf64"},
      {SF_FORMAT_AIFF | SF_FORMAT_DWVW_16, 1, 1500000000, 0, false,
       "(1500000000 frames of AIFF 16-bit DWVW, mono); accepted in AIFF: at most 4 GiB; choose "
       "another --type"},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, kUnknown, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, (1 << 21) - 1, SF_FORMAT_SDS | SF_FORMAT_PCM_16, false,
       ""},
      {SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 1 << 21, 0, false,
       "o.aiff: 2097152 frames of SDS 16-bit PCM; accepted in SDS: at most 2097151 frames"},
      // Sizes in 64 bits, or none at all.
      {SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2, 2147483647, SF_FORMAT_W64 | SF_FORMAT_DOUBLE, false, ""},
      {SF_FORMAT_CAF | SF_FORMAT_FLOAT, 2, 2147483647, SF_FORMAT_CAF | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, 2147483647, SF_FORMAT_AU | SF_FORMAT_FLOAT, false, ""},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 2147483647, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeFormat(c.format) + " " + std::to_string(c.frames));
    if (c.planned == 0) {
      try {
        PlanOutput(c.format, c.channels, c.frames, "o.aiff");
        ADD_FAILURE() << "not refused";
      } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      continue;
    }
    const OutputPlan plan = PlanOutput(c.format, c.channels, c.frames, "o.wav");
    EXPECT_EQ(plan.format, c.planned) << DescribeFormat(plan.format);
    EXPECT_EQ(plan.downgradeWhenSmall, c.downgrade);
  }
}

// ------------------------------------------------------ sample statistics

TEST(SampleStats, PeakOfTheFiniteAndWhereTheFirstNonFiniteIs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SampleStats s;
  const float first[] = {0.25f, -0.5f, 0.0f, 0.125f};  // frames 100-101, stereo
  s.Scan(first, 2, 2, 100);
  EXPECT_EQ(s.peak, 0.5);
  EXPECT_EQ(s.NonFinite(), 0);
  EXPECT_EQ(s.firstFrame, -1);
  const float second[] = {0.75f, inf, nan, -inf, -nan, 0.0f};  // frames 102-104
  s.Scan(second, 3, 2, 102);
  EXPECT_EQ(s.peak, 0.75);
  EXPECT_EQ(s.nan, 2);
  EXPECT_EQ(s.infinite, 2);
  EXPECT_EQ(s.firstFrame, 102);
  EXPECT_EQ(s.firstChannel, 1);
  const float third[] = {nan};
  s.Scan(third, 1, 1, 0);  // a later find does not move the first
  EXPECT_EQ(s.firstFrame, 102);
  EXPECT_EQ(s.nan, 3);
}

// The peak is that of the magnitudes at the ends of the float range too, and
// a NaN anywhere in a block leaves the peak of the rest.
TEST(SampleStats, PeakIsTheLargestMagnitudeWhateverTheValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float maxf = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    std::vector<float> samples;
    double peak;
  } cases[] = {
      {"negative largest", {0.5f, -0.75f, 0.25f}, 0.75},
      {"full range", {-maxf, 1.0f}, static_cast<double>(maxf)},
      {"subnormals only", {tiny, -2.0f * tiny}, 2.0 * static_cast<double>(tiny)},
      {"zeros of both signs", {0.0f, -0.0f}, 0.0},
      {"a NaN at the end", {0.5f, -0.625f, nan}, 0.625},
      {"a NaN first", {nan, 0.5f, -0.625f}, 0.625},
  };
  for (const auto& c : cases) {
    SampleStats s;
    s.Scan(c.samples.data(), static_cast<int64_t>(c.samples.size()), 1, 0);
    EXPECT_EQ(s.peak, c.peak) << c.name;
  }
}

// Wherever in a block the largest sample or a non-finite one lies (blocks
// are looked at several samples at a time, the last few one by one), it is
// found; ScanNonFinite finds the same non-finite samples and leaves the
// peak alone.
TEST(SampleStats, EveryPlaceInABlockIsLookedAt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int channels = 3;
  const int frames = 13;  // 39 samples
  for (int at = 0; at < channels * frames; ++at) {
    SCOPED_TRACE(at);
    std::vector<float> samples(channels * frames);
    for (int i = 0; i < channels * frames; ++i) samples[i] = (i % 2 ? -0.001f : 0.001f) * static_cast<float>(i);
    samples[at] = -0.9f;
    SampleStats loud;
    loud.Scan(samples.data(), frames, channels, 50);
    EXPECT_EQ(loud.peak, static_cast<double>(0.9f));
    EXPECT_EQ(loud.NonFinite(), 0);
    for (float odd : {nan, -kInf}) {
      samples[at] = odd;
      SampleStats all;
      all.Scan(samples.data(), frames, channels, 50);
      SampleStats some;
      some.ScanNonFinite(samples.data(), frames, channels, 50);
      for (const SampleStats* s : {&all, &some}) {
        EXPECT_EQ(s->nan, std::isnan(odd) ? 1 : 0);
        EXPECT_EQ(s->infinite, std::isnan(odd) ? 0 : 1);
        EXPECT_EQ(s->firstFrame, 50 + at / channels);
        EXPECT_EQ(s->firstChannel, at % channels);
      }
      const int largest = at == channels * frames - 1 ? channels * frames - 2 : channels * frames - 1;
      EXPECT_EQ(all.peak, static_cast<double>(0.001f * static_cast<float>(largest)));
      EXPECT_EQ(some.peak, 0.0);
    }
  }
}

// A non-finite sample counts as 0 in the loudness, as it is left out of the
// peak: wherever it lies, it does not take the blocks after it from the
// measurement. Stereo, 3 s of a tone at 48 kHz, one sample replaced, given
// in blocks of 4096 frames.
TEST(LevelMeter, ANonFiniteSampleIsMeasuredAsZero) {
  const int rate = 48000;
  const int64_t frames = 3 * rate;
  std::vector<float> tone(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.25f * static_cast<float>(std::sin(0.0654 * static_cast<double>(i / 2)));
  }
  const auto measure = [&](const std::vector<float>& samples) {
    LevelMeter meter(2, rate, true);
    for (int64_t at = 0; at < frames; at += 4096) {
      meter.Add(samples.data() + at * 2, std::min<int64_t>(4096, frames - at));
    }
    return meter.Loudness();
  };
  const struct {
    const char* name;
    float value;
    size_t at;
  } cases[] = {
      {"NaN early", std::numeric_limits<float>::quiet_NaN(), 2 * 100 + 1},
      {"NaN in the middle", -std::numeric_limits<float>::quiet_NaN(), 2 * 72000},
      {"infinity", std::numeric_limits<float>::infinity(), 2 * 5000},
      {"-infinity, the last sample", -std::numeric_limits<float>::infinity(), tone.size() - 1},
  };
  for (const auto& c : cases) {
    std::vector<float> zeroed = tone;
    zeroed[c.at] = 0.0f;
    std::vector<float> bad = tone;
    bad[c.at] = c.value;
    const double want = measure(zeroed);
    ASSERT_TRUE(std::isfinite(want)) << c.name;
    EXPECT_EQ(measure(bad), want) << c.name;
  }
}

// Every channel past the sixth counts, as a front channel does: a tone in
// the last channel alone measures as the same tone in the first.
TEST(LevelMeter, EveryChannelPastTheSixthIsMeasuredAsAFrontOne) {
  const int rate = 48000;
  const int64_t frames = 2 * rate;
  for (int channels : {7, 8, 12}) {
    const auto measure = [&](int carrying) {
      std::vector<float> samples(static_cast<size_t>(frames * channels), 0.0f);
      for (int64_t f = 0; f < frames; ++f) {
        samples[static_cast<size_t>(f * channels + carrying)] =
            0.25f * static_cast<float>(std::sin(0.0654 * static_cast<double>(f)));
      }
      LevelMeter meter(channels, rate, true);
      meter.Add(samples.data(), frames);
      return meter.Loudness();
    };
    const double first = measure(0);
    ASSERT_TRUE(std::isfinite(first)) << channels;
    EXPECT_EQ(measure(channels - 1), first) << channels;
  }
}

// ------------------------------------------------------ the last step

TEST(Dither, EachChannelGetsItsOwnTriangularValuesFrameByFrame) {
  constexpr int kCount = 200000;
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    double sum = 0.0, power = 0.0, lowest = 0.0, highest = 0.0, lag = 0.0, across = 0.0;
    double nextPair = 0.0, lastPair = 0.0;  // the same channel of pairs 1 and 127
    int middle = 0;  // within 1/2 of 0: 3/4 of a triangular distribution on (-1, 1)
    for (int64_t f = 0; f < kCount; ++f) {
      const double d = DitherAt(channel, f);
      ASSERT_EQ(d, DitherAt(channel, f));
      sum += d;
      power += d * d;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      middle += std::fabs(d) < 0.5 ? 1 : 0;
      lag += d * DitherAt(channel, f + 1);
      across += d * DitherAt(1 - channel, f);
      nextPair += d * DitherAt(channel + 2, f);
      lastPair += d * DitherAt(channel + kMostChannels - 2, f);
    }
    EXPECT_GT(lowest, -1.0);
    EXPECT_LT(highest, 1.0);
    EXPECT_NEAR(sum / kCount, 0.0, 0.005);
    EXPECT_NEAR(power / kCount, 1.0 / 6.0, 0.003);
    EXPECT_NEAR(static_cast<double>(middle) / kCount, 0.75, 0.005);
    // Uncorrelated with the next frame's, the other channel's and the same
    // channel's of the other pairs.
    EXPECT_LT(std::fabs(lag / power), 0.01);
    EXPECT_LT(std::fabs(across / power), 0.01);
    EXPECT_LT(std::fabs(nextPair / power), 0.01);
    EXPECT_LT(std::fabs(lastPair / power), 0.01);
  }
  // Far into a long file, too (the frame's high bits count).
  EXPECT_NE(DitherAt(0, int64_t{1} << 40), DitherAt(0, 0));
}

// The conversion done two samples at a time gives what ToPcm gives one
// sample at a time, bit for bit, at the limits, for NaN and infinities, with
// mono's odd sample at the end, for every pair and the odd last channel of
// more than two, and from any frame of the file on; with and without the
// dither, in 32 bits and, up to 16 bits, in 16. What it finds on the way is
// what a look at each sample finds: the clipped ones, the peak of the
// integers, the largest product that is not NaN and whether any is not
// finite.
TEST(Dither, SamplesDoneSideBySideAreWhatToPcmGivesEachAlone) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> samples = {0.0f, -0.0f, 1.0f, -1.0f, 0.99998f, -0.99998f, inf, -inf, nan,
                                1e-38f, -1e-45f, 32767.5f / 32768.0f, -32768.5f / 32768.0f,
                                1.0f / 65536.0f, 3.0f, -3.0f, 0.5f};
  uint64_t state = 1234567;
  for (int i = 0; i < 4001; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    samples.push_back(static_cast<float>((static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5) * 2.2));
  }
  samples.push_back(0.25f);
  ASSERT_EQ(samples.size() % 2, 1u);  // mono ends on a sample alone
  // The same once more with every sample finite (those at full scale and
  // beyond, and those that round past it, saturate), and all finite within
  // full scale, where nothing saturates: each block is then converted on
  // the first try (see ToPcmBlock).
  std::vector<float> finite(samples.size());
  std::vector<float> quiet(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    finite[i] = std::isfinite(samples[i]) ? samples[i] : 1.0f;
    quiet[i] = std::fmax(-0.9f, std::fmin(0.9f, finite[i]));
  }
  for (const std::vector<float>* input : {&samples, &finite, &quiet}) {
    for (int channels : {1, 2, 3, 5, 6}) {
      for (int bits : {8, 16, 24, 32}) {
        for (bool dither : {true, false}) {
          if (dither && bits > 16) continue;
          for (double gain : {1.0, 0.7, 2.5}) {
            for (int64_t firstFrame : {int64_t{0}, int64_t{77}, int64_t{1} << 33}) {
              SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) +
                           " bits, " + (dither ? "dither" : "no dither") + ", gain " +
                           std::to_string(gain) + ", from " + std::to_string(firstFrame));
              const std::vector<float>& in = *input;
              const int64_t frames = static_cast<int64_t>(in.size()) / channels;
              const int64_t count = frames * channels;
              PcmFindings expected;
              std::vector<int32_t> want(static_cast<size_t>(count));
              for (int64_t i = 0; i < count; ++i) {
                bool c = false;
                const double product = static_cast<double>(in[i]) * gain;
                const double d =
                    dither ? DitherAt(static_cast<int>(i % channels), firstFrame + i / channels)
                           : 0.0;
                want[i] = ToPcm(product, bits, d, &c);
                expected.clipped += c ? 1 : 0;
                expected.peak = std::max(expected.peak, std::abs(static_cast<int64_t>(want[i])));
                if (!std::isnan(product)) expected.largest = std::max(expected.largest, std::fabs(product));
                expected.nonFinite = expected.nonFinite || !std::isfinite(product);
              }
              std::vector<int32_t> got(in.size(), 12345);
              const PcmFindings found =
                  ToPcmBlock(in.data(), got.data(), frames, channels, firstFrame, gain, bits, dither);
              for (int64_t i = 0; i < count; ++i) ASSERT_EQ(got[i], want[i]) << i << " " << in[i];
              if (count < static_cast<int64_t>(in.size())) {
                EXPECT_EQ(got.back(), 12345);  // nothing past the frames
              }
              PcmFindings found16 = found;
              if (bits <= 16) {
                std::vector<int16_t> got16(in.size(), 12345);
                found16 = ToPcmBlock(in.data(), got16.data(), frames, channels, firstFrame, gain,
                                     bits, dither);
                for (int64_t i = 0; i < count; ++i) ASSERT_EQ(got16[i], want[i] >> 16) << i;
                if (count < static_cast<int64_t>(in.size())) {
                  EXPECT_EQ(got16.back(), 12345);
                }
              }
              for (const PcmFindings& f : {found, found16}) {
                EXPECT_EQ(f.clipped, expected.clipped);
                EXPECT_EQ(f.peak, expected.peak);
                EXPECT_EQ(f.largest, expected.largest);
                EXPECT_EQ(f.nonFinite, expected.nonFinite);
              }
            }
          }
        }
      }
    }
  }
}

// In a rounding mode other than the default the conversion still gives what
// ToPcm gives in that mode: toward zero, a negative value between two whole
// numbers goes up in RoundToWhole's steps but down in CVTPD2DQ's, so the
// one-pass conversion, which rounds by the latter, must not be used there.
TEST(Dither, AnotherRoundingModeStillGivesWhatToPcmGives) {
  std::vector<float> samples;
  for (int i = 0; i < 999; ++i) samples.push_back(static_cast<float>(std::sin(0.37 * i) * 0.8));
  const unsigned saved = _mm_getcsr();
  _mm_setcsr((saved & ~0x6000u) | 0x6000u);  // toward zero
  for (bool dither : {true, false}) {
    std::vector<int16_t> got(samples.size());
    const PcmFindings found =
        ToPcmBlock(samples.data(), got.data(), 999, 1, 5, 1.0, 16, dither);
    int differ = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      bool c = false;
      const int32_t want = ToPcm(static_cast<double>(samples[i]), 16,
                                 dither ? DitherAt(0, 5 + static_cast<int64_t>(i)) : 0.0, &c);
      differ += got[i] == want >> 16 ? 0 : 1;
    }
    EXPECT_EQ(differ, 0) << dither;
    EXPECT_EQ(found.clipped, 0);
  }
  _mm_setcsr(saved);
}

TEST(Dither, ToPcmAddsTheDitherBeforeRoundingAndClipsAfter) {
  struct Case {
    double v;
    int bits;
    double dither;
    int32_t steps;  // right-justified
    bool clipped;
  };
  const double step16 = 1.0 / 32768.0;
  const Case cases[] = {
      {0.0, 16, 0.49, 0, false},
      {0.0, 16, 0.51, 1, false},
      {0.0, 16, -0.51, -1, false},
      {3 * step16, 16, -0.75, 2, false},
      {32767 * step16, 16, 0.6, 32767, true},     // rounds to 32768: clipped
      {-32768 * step16, 16, -0.6, -32768, true},  // rounds below: clipped
      {1.0, 8, -0.9, 127, false},                 // 128 - 0.9 rounds to 127
      {0.5, 8, 0.0, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    bool clipped = false;
    const int32_t got = ToPcm(c.v, c.bits, c.dither, &clipped);
    EXPECT_EQ(got >> (32 - c.bits), c.steps);
    EXPECT_EQ(clipped, c.clipped);
  }
}

// Bytes of a file written through OutputFile in pieces of `piece` frames.
std::string WrittenInPieces(const std::string& dir, int piece, const std::vector<float>& samples,
                            const OutputConversion& conversion) {
  const std::string path = dir + "/pieces-" + std::to_string(piece) + ".wav";
  {
    OutputFile out(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, conversion);
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    for (int64_t at = 0; at < frames; at += piece) {
      const int64_t n = std::min<int64_t>(piece, frames - at);
      EXPECT_EQ(out.Write(samples.data() + 2 * at, n), n);
    }
    out.Commit(true);
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(f);
  std::remove(path.c_str());
  return bytes;
}

TEST(Dither, TheFileIsTheSameWhateverTheBlocksItComesIn) {
  char pattern[] = "/tmp/trieq-unit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::vector<float> samples(2 * 10000);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.3 * std::sin(0.001 * static_cast<double>(i * i % 7919)));
  }
  OutputConversion dithered;
  dithered.dither = true;
  dithered.gain = 0.7;
  const std::string whole = WrittenInPieces(dir, 10000, samples, dithered);
  for (int piece : {1, 7, 4096}) {
    EXPECT_EQ(WrittenInPieces(dir, piece, samples, dithered), whole) << piece;
  }
  OutputConversion plain;
  plain.gain = 0.7;
  EXPECT_NE(WrittenInPieces(dir, 4096, samples, plain), whole);
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace trieq_cli
