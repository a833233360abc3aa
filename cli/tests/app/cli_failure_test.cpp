// `trieq process` when things go wrong: full disks, damaged and cut-short
// inputs, names at the filesystem's limit, samples that are not numbers.
// Nothing may be lost and no failure may pass for success.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "library_host.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 10000;

// Words of libsndfile's own that must never reach the user.
void ExpectNoLibraryJargon(const std::string& err) {
  for (const char* raw : {"Unspecified internal error", "bug in libsndfile", "No error defined",
                          "Not a valid error number", "System error", "Error : "}) {
    EXPECT_EQ(err.find(raw), std::string::npos) << "'" << raw << "' in: " << err;
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PutU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A tmpfs of its own, for the test's life: a disk that fills up.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    const std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> List() const { return dir_.List(); }
  // Takes up whatever room is left.
  void Fill() const {
    const std::string block(4096, 'x');
    std::ofstream f(dir_ / "filler", std::ios::binary);
    while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  TempDir dir_;  // the mount point
  bool mounted_ = false;
  std::string why_;
};

#define SKIP_WITHOUT(disk)                                                              \
  if (!(disk).Mounted()) {                                                              \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).Why()                       \
                 << "); a full disk needs root or CAP_SYS_ADMIN";                       \
  }

// ------------------------------------------------------------ full disks

struct OutFormat {
  const char* extension;
  int rate;  // Opus takes 48000 Hz and a few others only
};

const OutFormat kOutFormats[] = {{"wav", kRate},  {"flac", kRate}, {"aiff", kRate},
                                 {"caf", kRate},  {"au", kRate},   {"w64", kRate},
                                 {"ogg", kRate},  {"opus", 48000}, {"mp3", kRate}};

// Every format, lossy encoders included, fails with the system's words when
// the disk fills during the run, and leaves nothing behind.
TEST(FullDisk, DuringTheRunIsAFailureAndLeavesNothing) {
  SmallDisk disk("128k");
  SKIP_WITHOUT(disk);
  TempDir dir;
  for (const OutFormat& f : kOutFormats) {
    SCOPED_TRACE(f.extension);
    // 20 s of loud noise: more than 128 KiB in every encoding.
    const std::string in = dir / ("noise-" + std::to_string(f.rate) + ".wav");
    if (!Exists(in)) {
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, f.rate, TestSignal(2, 20 * f.rate, 0.9, 3));
    }
    const CliResult r =
        RunCli({"process", in, disk / (std::string("out.") + f.extension), "-q", "--peak", "1k:3:2"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not written"), std::string::npos) << r.err;
    ExpectNoLibraryJargon(r.err);
    EXPECT_EQ(disk.List(), std::vector<std::string>{});
  }
}

// A disk that is full before the run starts is no usage error either.
TEST(FullDisk, AtTheStartIsAFailureToo) {
  SmallDisk disk("64k");
  SKIP_WITHOUT(disk);
  TempDir dir;
  disk.Fill();
  for (const OutFormat& f : kOutFormats) {
    SCOPED_TRACE(f.extension);
    const std::string in = dir / ("in-" + std::to_string(f.rate) + ".wav");
    if (!Exists(in)) {
      WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, f.rate, TestSignal(1, kFrames, 0.5, 5));
    }
    const CliResult r = RunCli({"process", in, disk / (std::string("out.") + f.extension), "-q"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    ExpectNoLibraryJargon(r.err);
    EXPECT_EQ(disk.List(), std::vector<std::string>{"filler"});
  }
}

// A TMPDIR that fills while normalising keeps the equalised stream is named:
// OUT, on a disk with room, is not what failed.
TEST(FullDisk, ATemporaryDirectoryThatFillsIsNamed) {
  SmallDisk disk("128k");
  SKIP_WITHOUT(disk);
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, TestSignal(2, 10 * kRate, 0.5, 3));
  const std::vector<std::vector<std::string>> cases = {{"--norm"}, {"--loudness", "-23"}};
  const std::string tmpdir = disk / "";
  for (const std::vector<std::string>& level : cases) {
    SCOPED_TRACE(level[0]);
    std::vector<std::string> args = {"process", in, dir / "out.wav", "-f", "-q"};
    args.insert(args.end(), level.begin(), level.end());
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const CliResult r = RunCli(args);
    unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No space left on device (the temporary file of the equalised stream, "
                         "in TMPDIR or /tmp); not written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(dir / "out.wav"));
    EXPECT_EQ(disk.List(), std::vector<std::string>{});
  }
}

// ------------------------------------------------------------ inputs that end early

struct CutCase {
  const char* name;
  int format;
  const char* extension;
};

// Every container libsndfile reads that says how long its data is, cut in half:
// the header still promises all of it.
TEST(DamagedInput, ACutShortFileIsAFailureThatSaysWhereItEnded) {
  const CutCase cases[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav"},
      {"wav float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav"},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff"},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au"},
      {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64"},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / (std::string("in.") + c.extension);
    WriteAudio(in, c.format, 2, kRate, TestSignal(2, kFrames, 0.5, 9));
    const std::string bytes = ReadBytes(in);
    WriteBytes(in, bytes.substr(0, bytes.size() / 2));
    const CliResult r = RunCli({"process", in, dir / "out.wav", "--low-shelf", "100:6"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    // "... after 4990 of 10000 frames (at 0.113 s of 0.227 s) ..."
    EXPECT_NE(r.err.find(" of " + std::to_string(kFrames) + " frames (at "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" s of 0.227 s)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out.wav not written"), std::string::npos) << r.err;
    ExpectNoLibraryJargon(r.err);
    EXPECT_EQ(dir.List(), std::vector<std::string>{std::string("in.") + c.extension});
  }
}

// A WAV header's data length: what it claims decides, except for the marks
// that writers which cannot seek back leave for "unknown".
TEST(DamagedInput, AHeaderClaimingMoreThanTheFileHoldsIsAFailure) {
  struct Case {
    uint32_t claimedFrames;  // 0: the length field as written
    uint32_t rawLength;      // when nonzero, written into the length field as it is
    int status;
  } const cases[] = {
      {2 * kFrames, 0, 2},  // claims twice what is there
      {kFrames + 1, 0, 2},  // one frame more
      {0, 0xFFFFFFFFu, 0},  // a streamed file: length unknown
      {0, 0x7FFFF000u, 0},  // another writer's "unknown"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claimedFrames != 0 ? std::to_string(c.claimedFrames) : std::to_string(c.rawLength));
    TempDir dir;
    const std::string in = dir / "in.wav";
    const Audio stored = WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate,
                                    TestSignal(1, kFrames, 0.5, 4));
    std::string bytes = ReadBytes(in);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t length = c.rawLength != 0 ? c.rawLength : c.claimedFrames * 2;
    PutU32(bytes, data + 4, length);
    PutU32(bytes, 4, c.rawLength != 0 ? c.rawLength : static_cast<uint32_t>(data + length));
    WriteBytes(in, bytes);
    const CliResult r = RunCli({"process", in, dir / "out.wav"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_EQ(ReadAudio(dir / "out.wav").samples, stored.samples);
    } else {
      EXPECT_NE(r.err.find("ended after 10000 of " + std::to_string(c.claimedFrames) + " frames"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
    }
  }
}

// Files that a campaign of cuts and changed bytes found passing for whole
// (exit 0 with less audio than they claim), each made here by libsndfile and
// then damaged. Every one is a failure with one line in the program's words,
// and nothing written.
TEST(DamagedInput, EveryFormatsOwnLengthIsHeldTo) {
  enum Damage { kCut, kTiny, kBlockAlign };
  struct Case {
    const char* name;
    int format;
    const char* extension;
    int channels;
    int rate;
    Damage damage;
    const char* says;  // in the message
  } const cases[] = {
      // Lengths that only the log or the header itself gives.
      {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "rf64", 2, kRate, kCut, "ended after "},
      {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, "nist", 2, kRate, kCut, "ended after "},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, "voc", 2, kRate, kCut, "ended after "},
      {"avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, "avr", 2, kRate, kCut, "ended after "},
      {"mat4", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, "mat", 2, kRate, kCut, "ended after "},
      {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, "mat", 2, kRate, kCut, "ended after "},
      {"mpc2k", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, "mpc", 2, kRate, kCut, "ended after "},
      {"sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, "sds", 1, kRate, kCut, "ended after "},
      {"wve", SF_FORMAT_WVE | SF_FORMAT_ALAW, "wve", 1, 8000, kCut, "ended after "},
      // An MP3 whose Info tag gives its length.
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 2, kRate, kCut, "ended after "},
      // Ogg finds its length at its last page; a cut loses it.
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 2, kRate, kCut, "damaged or cut short"},
      {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", 2, 48000, kCut, "damaged or cut short"},
      // Cut inside the chunks libsndfile needs whole to open it.
      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf", 2, kRate, kCut, "damaged or cut short"},
      {"tiny mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 2, kRate, kTiny,
       "damaged or cut short"},
      // 32-bit samples in frames of 4 bytes: half the frames, of garbage.
      {"wav block align", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "wav", 2, kRate, kBlockAlign,
       "(8 needed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / (std::string("in.") + c.extension);
    const Audio stored = WriteAudio(in, c.format, c.channels, c.rate,
                                    TestSignal(c.channels, kFrames, 0.5, 11));
    std::string bytes = ReadBytes(in);
    if (c.damage == kCut) bytes.resize(bytes.size() * 6 / 10);
    if (c.damage == kTiny) bytes.resize(300);
    if (c.damage == kBlockAlign) {
      const size_t fmt = bytes.find("fmt ");
      ASSERT_NE(fmt, std::string::npos);
      bytes[fmt + 8 + 12] = 4;  // nBlockAlign, low byte
      bytes[fmt + 8 + 13] = 0;
    }
    WriteBytes(in, bytes);
    const CliResult r = RunCli({"process", in, dir / "out.wav", "--peak", "1k:3:2"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (std::string(c.says) == "ended after ") {
      EXPECT_NE(r.err.find(" of " + std::to_string(stored.Frames()) + " frames (at "),
                std::string::npos)
          << r.err;
    }
    // One line, the decoder's own remarks not among them.
    EXPECT_EQ(r.err.rfind("trieq: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    ExpectNoLibraryJargon(r.err);
    EXPECT_EQ(r.err.find("possibly a pipe"), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{std::string("in.") + c.extension});
  }
}

// One byte changed in a FLAC file: either the file still decodes to exactly
// what was stored (the byte was in a comment, say), or the run fails and says
// where. The decoder's damage must never become silence in an output.
TEST(DamagedInput, AFlacFileWithABadByteNeverGivesADamagedOutput) {
  TempDir dir;
  const std::string good = dir / "good.flac";
  const Audio stored = WriteAudio(good, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, kRate,
                                  TestSignal(1, 4 * kFrames, 0.5, 2));
  const std::string bytes = ReadBytes(good);
  Bands eq;
  eq.peakFreq = 1000.0f;
  eq.peakGain = 3;
  eq.peakQ = 2;
  const std::vector<float> expected = LibraryOutput(stored.samples, 1, kRate, eq);
  std::mt19937 random(1);
  int failed = 0;
  for (int i = 0; i < 40; ++i) {
    // In the audio frames: past the stream's header and metadata.
    const size_t at = bytes.size() / 8 + random() % (bytes.size() - bytes.size() / 8);
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + random() % 255));
    const std::string in = dir / "in.flac";
    WriteBytes(in, damaged);
    const CliResult r = RunCli({"process", in, dir / "out.wav", "-f", "--type", "float",
                                "--peak", "1k:3:2"});
    SCOPED_TRACE("byte " + std::to_string(at) + ": " + r.err);
    if (r.status == 0) {
      const Audio out = ReadAudio(dir / "out.wav");
      EXPECT_EQ(out.samples, expected);
      continue;
    }
    ++failed;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(" frames (at "), std::string::npos);
    ExpectNoLibraryJargon(r.err);
    EXPECT_FALSE(Exists(dir / "out.wav"));
  }
  // Almost every byte of a FLAC frame is covered by its checksum.
  EXPECT_GE(failed, 30);
}

// libsndfile only estimates an MP3 stream's length; the whole of it is read,
// and no failure reported where there is none.
TEST(DamagedInput, AnMp3InputIsReadToItsEnd) {
  TempDir dir;
  const std::string in = dir / "in.mp3";
  const Audio decoded = WriteAudio(in, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, kRate,
                                   TestSignal(2, 3 * kFrames, 0.5, 8));
  ASSERT_GT(decoded.Frames(), 0);
  Bands eq;
  eq.lowShelfFreq = 200.0f;
  eq.lowShelfGain = 4;
  const CliResult eqRun =
      RunCli({"process", in, dir / "eq.wav", "--low-shelf", "200:4", "--type", "float"});
  ASSERT_EQ(eqRun.status, 0) << eqRun.err;
  EXPECT_EQ(ReadAudio(dir / "eq.wav").samples, LibraryOutput(decoded.samples, 2, kRate, eq));
  // Without --type: MP3 does not go into a WAV, 16-bit PCM does.
  const CliResult r = RunCli({"process", in, dir / "plain.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Audio plain = ReadAudio(dir / "plain.wav");
  EXPECT_EQ(plain.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(plain.Frames(), decoded.Frames());
}

// ------------------------------------------------------------ names

TEST(Names, OutNamesUpToTheFilesystemsLimitWork) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, TestSignal(1, kFrames, 0.5, 1));
  const long limit = pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 20);
  for (long length : {limit - 13, limit - 1, limit}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(static_cast<size_t>(length) - 4, 'n') + ".wav";
    const CliResult r = RunCli({"process", in, dir / name, "--peak", "1k:3:2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", name}));
    unlink((dir / name).c_str());
  }
  const std::string tooLong = std::string(static_cast<size_t>(limit) - 3, 'n') + ".wav";
  const CliResult r = RunCli({"process", in, dir / tooLong});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("at most " + std::to_string(limit)), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

// ------------------------------------------------------------ samples that are not numbers

struct NonFinite {
  int64_t nan = 0;
  int64_t infinite = 0;
};

NonFinite Count(const std::vector<float>& samples) {
  NonFinite n;
  for (float v : samples) {
    if (std::isnan(v)) ++n.nan;
    if (std::isinf(v)) ++n.infinite;
  }
  return n;
}

TEST(NonFiniteSamples, AreCountedReportedWithWhereTheyStartAndNeverCalledSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> signal = TestSignal(2, kFrames, 0.5, 6);
  signal[2 * 5000 + 1] = nan;  // frame 5000, second channel
  signal[2 * 7000] = inf;      // frame 7000, first channel
  Bands peak;
  peak.peakFreq = 1000.0f;
  peak.peakGain = 3;
  peak.peakQ = 2;

  struct Case {
    const char* name;
    std::vector<std::string> options;
    int format;  // of the output
    bool band;
  } const cases[] = {
      {"no band, float out", {"--type", "float"}, SF_FORMAT_FLOAT, false},
      {"a band, float out", {"--type", "float", "--peak", "1k:3:2"}, SF_FORMAT_FLOAT, true},
      {"a band, 16-bit out", {"--type", "pcm16", "--peak", "1k:3:2"}, SF_FORMAT_PCM_16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / "in.wav";
    const Audio stored = WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, signal);
    ASSERT_EQ(Count(stored.samples).nan, 1);
    const std::vector<float> expected =
        c.band ? LibraryOutput(stored.samples, 2, kRate, peak) : stored.samples;
    const NonFinite written = Count(expected);
    std::vector<std::string> args = {"process", in, dir / "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("non-finite samples: 2 read, " +
                         std::to_string(written.nan + written.infinite) + " written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("silent"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("holds 1 NaN and 1 infinite samples, the first at 0.113 s (frame 5000) "
                         "in channel 2"),
              std::string::npos)
        << r.err;
    // One warning, and no claim of a peak above full scale from an infinity.
    EXPECT_EQ(r.err.find(" holds "), r.err.rfind(" holds ")) << r.err;
    EXPECT_EQ(r.err.find("above full scale"), std::string::npos) << r.err;
    const Audio out = ReadAudio(dir / "out.wav");
    EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.format);
    if (c.format == SF_FORMAT_FLOAT) {
      const NonFinite got = Count(out.samples);
      EXPECT_EQ(got.nan, written.nan);
      EXPECT_EQ(got.infinite, written.infinite);
    }
  }
}

TEST(NonFiniteSamples, AStreamOfNothingButInfinityIsNotSilent) {
  TempDir dir;
  const std::string in = dir / "in.wav";
  WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate,
             std::vector<float>(100, std::numeric_limits<float>::infinity()));
  const CliResult r = RunCli({"process", in, dir / "out.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("non-finite samples: 100 read, 100 written"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("silent"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cli_test
