// The rate a run is written at, the level it is brought to, the peak the
// summary reports, and the tags carried into the output: end to end, read
// back with Debian's own tools (metaflac, vorbiscomment, ffmpeg) where they
// are installed and with TagLib and libsndfile in-process.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace {

using cli_test::Args;
using cli_test::Audio;
using cli_test::Bands;
using cli_test::CliResult;
using cli_test::LibraryOutput;
using cli_test::ReadAudio;
using cli_test::ReadBytes;
using cli_test::ReadPcm;
using cli_test::RunCli;
using cli_test::TempDir;
using cli_test::TestSignal;
using cli_test::WriteAudio;

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char block[4096];
  size_t n = 0;
  while ((n = fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
  pclose(p);
  return out;
}

bool Have(const std::string& tool) {
  return !Shell("command -v " + tool + " 2>/dev/null").empty();
}

// A shell word.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

double PeakOf(const std::vector<float>& v) {
  double peak = 0.0;
  for (float x : v) peak = std::fmax(peak, std::fabs(static_cast<double>(x)));
  return peak;
}

// Integrated loudness by FFmpeg's own EBU R128 meter.
double FfmpegLoudness(const std::string& path) {
  const std::string out = Shell("ffmpeg -hide_banner -nostats -i " + Quoted(path) +
                                " -af ebur128 -f null - 2>&1");
  const size_t at = out.rfind("I:");
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 2, nullptr);
}

Bands PeakBand() {
  Bands b;
  b.peakFreq = 1000.0f;
  b.peakGain = 6;
  b.peakQ = 2;
  return b;
}

// ------------------------------------------------------------ --rate

TEST(Rate, ResamplesBeforeTheEqualiserWhichRunsAtTheRateWritten) {
  TempDir dir;
  struct Case {
    int inRate;
    std::vector<std::string> args;
    std::string out;
    int outRate;
    bool note;
  };
  const std::vector<Case> cases = {
      {44100, {"--rate", "48k"}, "a.wav", 48000, false},
      {48000, {"--rate", "44100"}, "b.wav", 44100, false},
      {22050, {"--rate", "96000"}, "c.wav", 96000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string in = dir / ("in" + std::to_string(c.inRate) + ".wav");
    const int64_t frames = c.inRate / 2 + 17;
    WriteAudio(in, kFloatWav, 2, c.inRate, TestSignal(2, frames, 0.3, 5));
    // Resampled alone, then equalised by the library at the new rate: the
    // same bits as both in one run.
    const CliResult plain = RunCli(Args({"process", in, dir / ("plain-" + c.out), "-q"}, c.args));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Audio resampled = ReadAudio(dir / ("plain-" + c.out));
    EXPECT_EQ(resampled.sampleRate, c.outRate);
    EXPECT_EQ(resampled.Frames(), (frames * c.outRate * 2 + c.inRate) / (2 * c.inRate));
    const CliResult eq = RunCli(
        Args({"process", in, dir / c.out, "--peak", "1k:6:2"}, c.args));
    ASSERT_EQ(eq.status, 0) << eq.err;
    EXPECT_NE(eq.err.find(std::to_string(c.outRate) + " Hz"), std::string::npos) << eq.err;
    const std::vector<float> library =
        LibraryOutput(resampled.samples, 2, static_cast<uint32_t>(c.outRate), PeakBand());
    EXPECT_TRUE(cli_test::SameBits(ReadAudio(dir / c.out).samples, library));
  }
}

TEST(Rate, KeepsAToneAtItsFrequencyAndAPipeGivesTheFilesBytes) {
  TempDir dir;
  const std::string in = dir / "tone.wav";
  std::vector<float> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
  }
  WriteAudio(in, kFloatWav, 1, 44100, tone);
  ASSERT_EQ(RunCli({"process", in, dir / "out.wav", "--rate", "48000", "-q"}).status, 0);
  const Audio out = ReadAudio(dir / "out.wav");
  // The tone's amplitude and phase at 1 kHz, away from the ends.
  double re = 0.0;
  double im = 0.0;
  const int64_t from = 4800;
  const int64_t n = 48000 - 2 * 4800;
  for (int64_t i = from; i < from + n; ++i) {
    const double t = 2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0;
    re += out.samples[static_cast<size_t>(i)] * std::cos(t);
    im += out.samples[static_cast<size_t>(i)] * std::sin(t);
  }
  EXPECT_NEAR(2.0 * std::hypot(re, im) / static_cast<double>(n), 0.5, 0.5e-3);
  const std::string viaPipe = Shell("cat " + Quoted(in) + " | " + TRIEQ_CLI_PATH +
                                    " process - " + Quoted(dir / "pipe.wav") +
                                    " --rate 48000 -q; echo $?");
  EXPECT_EQ(viaPipe, "0\n");
  EXPECT_EQ(ReadBytes(dir / "pipe.wav"), ReadBytes(dir / "out.wav"));
}

TEST(Rate, OpusFromAnyRateIsResampledToFortyEightKilohertzWithANote) {
  TempDir dir;
  struct Case {
    int inRate;
    std::vector<std::string> args;
    int status;
    int outRate;
    std::string says;
  };
  const std::vector<Case> cases = {
      {44100, {}, 0, 48000, "trieq: note: " + (dir / "44100.opus") +
                                ": Opus holds 8, 12, 16, 24 or 48 kHz; resampled from 44100 Hz "
                                "to 48000 Hz before the equaliser\n"},
      {16000, {}, 0, 16000, ""},
      {44100, {"--rate", "24k"}, 0, 24000, ""},
      {48000, {"--rate", "44100"}, 1, 0,
       "trieq: --rate 44100: " + (dir / "48000.opus") +
           " is Opus, which holds 8000, 12000, 16000, 24000 or 48000 Hz\n"},
  };
  for (const Case& c : cases) {
    const std::string in = dir / ("in" + std::to_string(c.inRate) + ".wav");
    const std::string out = dir / (std::to_string(c.inRate) + ".opus");
    SCOPED_TRACE(out);
    WriteAudio(in, kFloatWav, 2, c.inRate, TestSignal(2, c.inRate / 4, 0.3, 9));
    const CliResult r = RunCli(Args({"process", in, out, "-f", "--peak", "1k:3:2"}, c.args));
    ASSERT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err, c.says);
      EXPECT_FALSE(cli_test::Exists(out));
      continue;
    }
    if (c.says.empty()) {
      EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.substr(0, c.says.size()), c.says);
    }
    EXPECT_EQ(ReadAudio(out).sampleRate, c.outRate);
  }
}

// ------------------------------------------------------------ --norm, --loudness

TEST(Level, IsTheEqualisedStreamTimesOneGainFromFileOrPipe) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  const Audio stored = WriteAudio(in, kFloatWav, 2, 44100, TestSignal(2, 66150, 0.3, 3));
  const std::vector<float> eq = LibraryOutput(stored.samples, 2, 44100, PeakBand());
  const double peak = PeakOf(eq);
  struct Case {
    std::vector<std::string> args;
    double gain;  // 0: found by the loudness, checked by FFmpeg's meter
    double lufs;
  };
  const std::vector<Case> cases = {
      {{"--norm"}, std::pow(10.0, -1.0 / 20.0) / peak, 0},
      {{"--norm=-6.5"}, std::pow(10.0, -6.5 / 20.0) / peak, 0},
      {{"--norm", "0dBFS"}, 1.0 / peak, 0},
      {{"--loudness", "-23"}, 0, -23},
      {{"--loudness=-16LUFS"}, 0, -16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string out = dir / "out.wav";
    const CliResult r =
        RunCli(Args({"process", in, out, "-f", "--peak", "1k:6:2"}, c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": normalised to "), std::string::npos) << r.err;
    const std::vector<float> got = ReadAudio(out).samples;
    ASSERT_EQ(got.size(), eq.size());
    // The one gain: given, or taken from the loudest sample.
    size_t loudest = 0;
    for (size_t i = 0; i < eq.size(); ++i) {
      if (std::fabs(eq[i]) > std::fabs(eq[loudest])) loudest = i;
    }
    const double gain = c.gain != 0 ? c.gain : static_cast<double>(got[loudest]) / eq[loudest];
    int64_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const float want = static_cast<float>(static_cast<double>(eq[i]) * gain);
      if (c.gain != 0) {
        differ += std::memcmp(&got[i], &want, sizeof want) != 0 ? 1 : 0;
      } else {
        differ += std::fabs(got[i] - want) > 1e-6 * std::fabs(want) + 1e-9 ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0);
    if (c.lufs != 0) {
      if (Have("ffmpeg")) {
        EXPECT_NEAR(FfmpegLoudness(out), c.lufs, 0.1);
      } else {
        std::printf("ffmpeg is not installed: the loudness is not checked by another meter\n");
      }
    }
    // The same through a pipe, where the kept stream is all there is.
    const std::string viaPipe = Shell("cat " + Quoted(in) + " | " + TRIEQ_CLI_PATH + " process - " +
                                      Quoted(dir / "pipe.wav") + " -f -q --peak 1k:6:2 " +
                                      [&c] {
                                        std::string s;
                                        for (const std::string& a : c.args) s += Quoted(a) + " ";
                                        return s;
                                      }() + "; echo $?");
    EXPECT_EQ(viaPipe, "0\n");
    EXPECT_EQ(ReadBytes(dir / "pipe.wav"), ReadBytes(out));
  }
}

TEST(Level, TheSummarysPeakIsTheWrittenFilesAfterDitherAndClipping) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, kFloatWav, 2, 44100, TestSignal(2, 22050, 0.5, 11));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int bits;  // 0: float
  };
  const std::vector<Case> cases = {
      {{"--gain", "-100"}, "quiet.wav", 16},  // the dither's step, not -100 dB below the input
      {{"--gain", "12"}, "loud.wav", 16},     // clipped: the file's full scale
      {{"--norm"}, "norm16.wav", 16},
      {{"--norm=-3"}, "norm24.wav", 24},
      {{"--gain", "-3"}, "float.wav", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string type = c.bits == 0 ? "float" : c.bits == 16 ? "pcm16" : "pcm24";
    const CliResult r =
        RunCli(Args({"process", in, dir / c.out, "--type", type, "--peak", "1k:3:2"}, c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    double peak = 0.0;
    if (c.bits == 0) {
      peak = PeakOf(ReadAudio(dir / c.out).samples);
    } else {
      for (int32_t v : ReadPcm(dir / c.out, c.bits)) {
        peak = std::fmax(peak, std::fabs(static_cast<double>(v)) / std::ldexp(1.0, c.bits - 1));
      }
    }
    char said[64];
    std::snprintf(said, sizeof said, "peak %+.2f dBFS,", 20.0 * std::log10(peak));
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
}

TEST(Level, RefusesWhatItCannotDoBeforeWritingAnything) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, kFloatWav, 1, 8000, TestSignal(1, 800, 0.3, 1));
  const std::string out = dir / "out.wav";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--norm", "--gain", "-3"}, "--gain and --norm both set the output's level; give one"},
      {{"--loudness", "-23", "--gain", "1"}, "--gain and --loudness both set"},
      {{"--norm", "--loudness", "-23"}, "--norm and --loudness both set the output's level"},
      {{"--norm=1"}, "--norm 1: out of range; accepted: a peak in dBFS from -100 to 0"},
      {{"--norm=loud"}, "--norm loud: 'loud' is not a number"},
      {{"--loudness", "-80"}, "--loudness -80: out of range"},
      {{"--rate", "100"}, "--rate 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(Args({"process", in, out}, c.args));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(cli_test::Exists(out));
  }
  // Silence has no peak and a short file no loudness: written as it is,
  // with a warning.
  WriteAudio(dir / "silent.wav", kFloatWav, 1, 8000, std::vector<float>(800, 0.0f));
  for (const char* level : {"--norm", "--loudness=-23"}) {
    const std::string source = std::string(level) == "--norm" ? dir / "silent.wav" : in;
    const CliResult r = RunCli({"process", source, out, "-f", level});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("trieq: warning: " + out + ": the equalised stream"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not normalised"), std::string::npos) << r.err;
  }
}

// ------------------------------------------------------------ tags

std::string FlacWithTags(const TempDir& dir) {
  const std::string in = dir / "tagged.flac";
  WriteAudio(in, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, TestSignal(2, 4410, 0.3, 2));
  Shell("metaflac --set-tag=TITLE=Tune --set-tag=ARTIST=First --set-tag=ARTIST=Second "
        "'--set-tag=DESCRIPTION=A long description' --set-tag=MOOD=calm " + Quoted(in));
  return in;
}

TagLib::PropertyMap PropertiesOf(const std::string& path) {
  const TagLib::FileRef ref(path.c_str(), false);
  return ref.isNull() ? TagLib::PropertyMap() : ref.file()->properties();
}

TEST(Tags, EveryCommentIsCarriedWhereTheOutputHoldsIt) {
  if (!Have("metaflac")) GTEST_SKIP() << "metaflac (flac) is not installed";
  TempDir dir;
  const std::string in = FlacWithTags(dir);
  struct Case {
    std::string out;
    std::string tool;  // a reader of Debian's that lists them as KEY=VALUE
  };
  const std::vector<Case> cases = {
      {"o.flac", "metaflac --export-tags-to=- "},
      {"o.ogg", "vorbiscomment -l "},
      {"o.opus", ""},
      {"o.wav", ""},
      {"o.aiff", ""},
  };
  for (const bool pipe : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.out + (pipe ? " from a pipe" : ""));
      const std::string out = dir / c.out;
      const std::string status =
          Shell(std::string(pipe ? "cat " + Quoted(in) + " | " : "") + TRIEQ_CLI_PATH +
                " process " + (pipe ? "-" : Quoted(in)) + " " + Quoted(out) +
                " -f -q --peak 1k:3:2; echo $?");
      ASSERT_EQ(status, "0\n");
      const TagLib::PropertyMap p = PropertiesOf(out);
      EXPECT_EQ(p["TITLE"].toString(","), "Tune");
      EXPECT_EQ(p["ARTIST"].toString(","), "First,Second");
      EXPECT_EQ(p["DESCRIPTION"].toString(","), "A long description");
      EXPECT_EQ(p["MOOD"].toString(","), "calm");
      if (!c.tool.empty() && Have(c.tool.substr(0, c.tool.find(' ')))) {
        const std::string listed = Shell(c.tool + Quoted(out));
        for (const char* line : {"TITLE=Tune\n", "ARTIST=First\n", "ARTIST=Second\n",
                                 "DESCRIPTION=A long description\n", "MOOD=calm\n"}) {
          EXPECT_NE(listed.find(line), std::string::npos) << line << listed;
        }
      }
    }
  }
  // AU holds no tags: the run still succeeds.
  EXPECT_EQ(RunCli({"process", in, dir / "o.au", "-q"}).status, 0);
}

TEST(Tags, AnOutputThatHoldsAllAlreadyIsLeftAsLibsndfileWroteIt) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, TestSignal(1, 800, 0.3, 4));
  ASSERT_EQ(RunCli({"process", in, dir / "plain.wav"}).status, 0);
  // No chunk of TagLib's (ID3) where libsndfile's fields were enough.
  EXPECT_EQ(ReadBytes(dir / "plain.wav").find("ID3"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "plain.wav"), ReadBytes(in));
}

TEST(Tags, TheBroadcastChunkGoesFromWavToWav) {
  TempDir dir;
  const std::string in = dir / "bwf.wav";
  {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO_VAR(256) b{};
    std::strcpy(b.description, "Scene 4, take 2");
    std::strcpy(b.originator, "Field recorder");
    std::strcpy(b.origination_date, "2024-05-01");
    b.time_reference_low = 123456789;
    std::strcpy(b.coding_history, "A=PCM,F=48000,W=24,M=mono,T=original\r\n");
    b.coding_history_size = static_cast<uint32_t>(std::strlen(b.coding_history));
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &b,
                         static_cast<int>(offsetof(decltype(b), coding_history) +
                                          b.coding_history_size)),
              SF_TRUE);
    const std::vector<float> s = TestSignal(1, 4800, 0.3, 8);
    sf_writef_float(f, s.data(), 4800);
    sf_close(f);
  }
  for (const char* out : {"o.wav", "o.flac"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(RunCli({"process", in, dir / out, "-q", "--peak", "1k:3:2"}).status, 0);
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO_VAR(4096) b{};
    const bool has = sf_command(f, SFC_GET_BROADCAST_INFO, &b, sizeof b) == SF_TRUE;
    sf_close(f);
    if (std::string(out) == "o.flac") {
      EXPECT_FALSE(has);
      continue;
    }
    ASSERT_TRUE(has);
    EXPECT_STREQ(b.description, "Scene 4, take 2");
    EXPECT_STREQ(b.originator, "Field recorder");
    EXPECT_EQ(b.time_reference_low, 123456789u);
    EXPECT_EQ(std::string(b.coding_history).find("A=PCM,F=48000,W=24,M=mono,T=original"), 0u);
  }
}

}  // namespace
