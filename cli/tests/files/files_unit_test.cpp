// The rules of files/ called directly: libsndfile's log and messages, the
// descriptor calls libsndfile writes through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"
#include "files/fd_sink.h"
#include "files/sndfile_log.h"
#include "files/sndfile_messages.h"
#include "files/stream_sink.h"

namespace trieq_cli {
namespace {

// ------------------------------------------------------ what libsndfile says


// The logs in logs/, which libsndfile 1.2.0 wrote for damaged files (see
// logs/make-logs for how each was made); "" is a file that logged nothing.
std::string SavedLog(const std::string& name) {
  if (name.empty()) return "";
  std::ifstream f(std::string(TRIEQ_SAVED_LOGS) + "/" + name + ".log", std::ios::binary);
  EXPECT_TRUE(f.is_open()) << name;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each file as libsndfile opened it (SF_INFO's format, frames and channels,
// and the frame size trieq gives the reader) and what its log says of it.
// The files held 10000 frames (the FLAC with a bad byte 40000, the streamed
// WAV 22050) before they were damaged.
TEST(LibraryLog, WhatTheSavedLogsSayOfTheirFiles) {
  struct Row {
    const char* log;
    int format;
    int64_t frames;
    int channels;
    int bytesPerFrame;
    int64_t claimed;  // -1: no more than `frames`
    int64_t present;  // -1: all there
    bool truncated;
    const char* contradiction;
    std::vector<std::string> warnings;
    const char* decodingError;
  } const rows[] = {
      // Cut in half: the data's length and the file's, "N (should be M)".
      {"wav-cut", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4994, 2, 4, 10000, -1, false, "", {}, ""},
      {"wav-float-cut", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4994, 2, 8, 10000, -1, false, "", {}, ""},
      {"aiff-cut", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 4995, 2, 6, 10000, -1, false, "", {}, ""},
      {"au-cut", SF_FORMAT_AU | SF_FORMAT_PCM_16, 4997, 2, 4, 10000, -1, false, "", {}, ""},
      {"au-ulaw-cut", SF_FORMAT_AU | SF_FORMAT_ULAW, 4994, 2, 2, 10000, -1, false, "", {}, ""},
      {"w64-cut", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 4987, 2, 4, 10000, -1, false, "", {}, ""},
      // Frames of no fixed size: the claim is scaled from the data there, an
      // estimate (one short here; IMA ADPCM's blocks give more frames than
      // their bytes' share).
      {"wav-cut", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4994, 2, 0, 9999, -1, false, "", {}, ""},
      {"wav-ima-cut", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 6123, 2, 0, 12319, -1, false, "", {}, ""},
      // A FLAC stream's length is its metadata's; a cut shows only on reading.
      {"flac-cut", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 10000, 2, 0, -1, -1, false, "", {}, ""},
      // A WAV's data length rewritten; the placeholders of writers that
      // cannot seek back claim nothing.
      {"wav-claims-double", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 2, 20000, -1, false, "", {}, ""},
      {"wav-claims-one-more", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 2, 10001, -1, false, "", {}, ""},
      {"wav-length-ffffffff", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 2, -1, -1, false, "", {}, ""},
      {"wav-length-7ffff000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 2, -1, -1, false, "", {}, ""},
      {"wav-streamed", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2, -1, -1, false, "", {}, ""},
      // More in the file than its header says: nothing is missing.
      {"wav-longer", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 2, -1, -1, false, "", {}, ""},
      {"aiff-longer", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 10000, 1, 2, -1, -1, false, "", {}, ""},
      // Cut to six tenths: each format's own way of giving its length.
      {"rf64-cut", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 5989, 2, 4, 10000, -1, false, "", {}, ""},
      {"voc-cut", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 5995, 2, 4, 10000, -1, true, "", {}, ""},
      {"avr-cut", SF_FORMAT_AVR | SF_FORMAT_PCM_16, 5987, 2, 4, 10000, -1, false, "", {}, ""},
      {"mat4-cut", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, 5993, 2, 4, 10000, -1, true, "", {}, ""},
      {"mat5-cut", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 5973, 2, 4, 10000, -1, false, "", {}, ""},
      {"mpc2k-cut", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 5995, 2, 4, 10000, -1, false, "", {}, ""},
      {"wve-cut", SF_FORMAT_WVE | SF_FORMAT_ALAW, 5987, 1, 1, 10000, -1, false, "", {}, ""},
      // SDS: libsndfile counts the header's frames, the log the blocks'.
      {"sds-cut", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 10000, 1, 2, -1, 6000, false, "", {}, ""},
      // NIST SPHERE's count is not in the log (trieq reads it from the header).
      {"nist-cut", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 5897, 2, 4, -1, -1, false, "", {}, ""},
      // Fields that disagree: frames too small for their samples, a byte rate.
      {"wav-block-align", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 10000, 2, 8, -1, -1, false,
       "its header gives 32-bit samples for 2 channels in frames of 4 bytes (8 needed)",
       {"its header's Bytes/sec field says 352800 where its other fields give 176400"}, ""},
      {"wav-byte-rate", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 2, 4, -1, -1, false, "",
       {"its header's Bytes/sec field says 352800 where its other fields give 176400"}, ""},
      // Read through: the decoder's first error, in plain words.
      {"flac-bad-byte", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 40000, 1, 0, -1, -1, false, "", {},
       "a FLAC frame fails its checksum (damaged data)"},
      {"", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 478, 1, 2, -1, -1, false, "", {}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.log) + ", " + std::to_string(r.bytesPerFrame) + " bytes a frame");
    const std::string log = SavedLog(r.log);
    const LogFindings found = ReadSndfileLog(log, r.format, r.frames, r.channels, r.bytesPerFrame);
    EXPECT_EQ(found.claimedFrames, r.claimed);
    EXPECT_EQ(found.presentFrames, r.present);
    EXPECT_EQ(found.truncated, r.truncated);
    EXPECT_EQ(found.contradiction, r.contradiction);
    EXPECT_EQ(found.warnings, r.warnings);
    EXPECT_EQ(found.decodingError, r.decodingError);
    EXPECT_EQ(LoggedDecodingError(log), r.decodingError);
  }
}

// The decoder's errors that no saved log holds, and the rule that an error
// starts its line.
TEST(LibraryLog, DecodingErrorsInPlainWords) {
  EXPECT_EQ(LoggedDecodingError("End\nERROR : FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC\n"
                                "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER\n"),
            "the FLAC decoder lost its place in the stream (damaged data)");
  EXPECT_EQ(LoggedDecodingError("ERROR : SOMETHING_NEW"), "the decoder reported damaged data");
  EXPECT_EQ(LoggedDecodingError("*** ERROR : not at a line start\n"), "");
}

TEST(LibraryMessages, ShownWithoutTheirJargon) {
  struct Case {
    const char* raw;
    const char* shown;
  } const cases[] = {
      {"Unspecified internal error.", ""},
      {"No error defined for this error number. This is a bug in libsndfile.", ""},
      {"Not a valid error number (-1).", ""},
      {"No Error.", ""},
      {"Error : unknown error in flac decoder.", ""},
      {"System error : No space left on device.", "No space left on device"},
      {"Error : Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000.",
       "Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000"},
      {"Supported file format but file is malformed.", "Supported file format but file is malformed"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanLibraryMessage(c.raw), c.shown) << c.raw;
  EXPECT_EQ(OpenFailureReason(SF_ERR_MALFORMED_FILE, "Supported file format but file is malformed."),
            "its header is damaged or incomplete");
  EXPECT_EQ(OpenFailureReason(SF_ERR_SYSTEM, "System error : Permission denied."),
            "Permission denied");
}

// ------------------------------------------------------ the sink's buffer

// What libsndfile does to a sink (blocks written, the header rewritten at the
// start, positions asked for) ends in the file as it would unbuffered, across
// the buffer's edges; a model string says what the file must hold.
TEST(FdSink, BufferedWritesLandWhereTheyWereWritten) {
  enum Kind { kWrite, kSeekSet, kSeekCur, kSeekEnd };
  struct Op {
    Kind kind;
    int64_t value;  // bytes to write, or the offset
  };
  constexpr int64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::vector<Op> ops;
  } const cases[] = {
      {"blocks across the buffer's end", {{kWrite, 44}, {kWrite, 32768}, {kWrite, kMiB - 44}, {kWrite, 7}}},
      {"one write larger than the buffer", {{kWrite, 3 * kMiB + 5}, {kWrite, 3}}},
      {"the header rewritten, then the end",
       {{kWrite, 60}, {kWrite, 2 * kMiB}, {kSeekSet, 0}, {kWrite, 44}, {kSeekEnd, 0}, {kWrite, 10}}},
      {"a seek from the current position", {{kWrite, 10}, {kSeekCur, -4}, {kWrite, 2}, {kSeekCur, 1}, {kWrite, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/trieq-sink-XXXXXX";
    FdSink sink;
    sink.fd = mkstemp(name);
    ASSERT_GE(sink.fd, 0) << std::strerror(errno);
    unlink(name);
    SF_VIRTUAL_IO io = FdSinkIo();
    std::string model;
    size_t at = 0;
    uint8_t next = 1;
    for (const Op& op : c.ops) {
      if (op.kind == kWrite) {
        std::string bytes(static_cast<size_t>(op.value), '\0');
        for (char& b : bytes) b = static_cast<char>(next++);
        ASSERT_EQ(io.write(bytes.data(), op.value, &sink), op.value);
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
        model.replace(at, bytes.size(), bytes);
        at += bytes.size();
      } else {
        const int whence = op.kind == kSeekSet ? SEEK_SET : op.kind == kSeekCur ? SEEK_CUR : SEEK_END;
        const int64_t from = op.kind == kSeekSet ? 0 : op.kind == kSeekCur ? static_cast<int64_t>(at)
                                                                           : static_cast<int64_t>(model.size());
        at = static_cast<size_t>(from + op.value);
        EXPECT_EQ(io.seek(op.value, whence, &sink), static_cast<sf_count_t>(at));
      }
      EXPECT_EQ(io.tell(&sink), static_cast<sf_count_t>(at));
    }
    // (The length hands the buffer over; asked after every step, it would
    // leave no step with bytes pending.)
    EXPECT_EQ(io.get_filelen(&sink), static_cast<sf_count_t>(model.size()));
    ASSERT_TRUE(FlushSink(sink));
    std::string file(model.size() + 1, '\0');
    const ssize_t got = pread(sink.fd, file.data(), file.size(), 0);
    close(sink.fd);
    ASSERT_EQ(got, static_cast<ssize_t>(model.size()));
    file.resize(static_cast<size_t>(got));
    EXPECT_TRUE(file == model);
  }
}

// ------------------------------------------------------ a failing device

// Every encoder's writes reach the sink, which keeps the system's error even
// where the encoder would drop it: /dev/full fails every write with ENOSPC.
TEST(FdSink, KeepsTheFailureOfEveryEncoder) {
  struct Case {
    const char* name;
    int format;
    int rate;
  } const cases[] = {
      {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
      {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100},
      {"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
      {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
  };
  std::vector<float> noise(2 * 48000);
  uint32_t x = 1;
  for (float& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(x)) / 4294967296.0f;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FdSink sink;
    sink.fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(sink.fd, 0) << std::strerror(errno);
    SF_VIRTUAL_IO io = FdSinkIo();
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (file != nullptr) {
      sf_writef_float(file, noise.data(), static_cast<sf_count_t>(noise.size()));
      sf_close(file);
    }
    FlushSink(sink);
    close(sink.fd);
    EXPECT_EQ(sink.error, ENOSPC) << std::strerror(sink.error);
  }
}

// What libsndfile writes through a StreamSink into a pipe: the header and
// audio it writes to a disk, the sizes set to "unknown", and nothing after
// the audio (the pad byte of odd 8-bit data, trailing chunks). Text fields,
// which libsndfile puts into the header it rewrites at the first audio
// write, are part of it.
TEST(StreamSink, SendsTheHeaderOnceThenTheAudioAsItIsWritten) {
  struct Case {
    const char* name;
    int format;
    int channels;
    int bytesPerFrame;
    const char* title;  // nullptr: none
  } const cases[] = {
      {"wav16 mono, titled", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2, "A title"},
      {"wav u8 mono, odd length", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1, nullptr},
      {"au 24-bit, 3 channels", SF_FORMAT_AU | SF_FORMAT_PCM_24, 3, 9, nullptr},
      {"raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 2, 4, nullptr},
  };
  constexpr sf_count_t kFrames = 1001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> samples(static_cast<size_t>(kFrames * c.channels));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) / 200.0f;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = c.channels;
    info.format = c.format;
    // `stream`: the sink is told where the audio starts and the file ends,
    // as the output file tells it.
    const auto write = [&](SNDFILE* file, StreamSink* stream) {
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      if (c.title != nullptr) sf_set_string(file, SF_STR_TITLE, c.title);
      if (stream != nullptr) stream->audio = true;
      sf_writef_float(file, samples.data(), 500);
      sf_writef_float(file, samples.data() + 500 * c.channels, kFrames - 500);
      if (stream != nullptr) stream->closing = true;
      sf_close(file);
    };
    char path[] = "/tmp/trieq-stream-sink-XXXXXX";
    const int disk = mkstemp(path);
    ASSERT_GE(disk, 0);
    SF_INFO diskInfo = info;
    write(sf_open_fd(disk, SFM_WRITE, &diskInfo, SF_TRUE), nullptr);
    std::string expected;
    {
      std::ifstream f(path, std::ios::binary);
      expected.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    unlink(path);
    size_t audio = 0;  // where the audio starts
    const std::string unknown = "\xFF\xFF\xFF\xFF";
    if (expected.compare(0, 4, "RIFF") == 0) {
      audio = expected.find("data") + 8;
      expected.replace(4, 4, unknown);
      expected.replace(audio - 4, 4, unknown);
    } else if (expected.compare(0, 4, ".snd") == 0) {
      audio = static_cast<unsigned char>(expected[7]);  // a small header offset
      expected.replace(8, 4, unknown);
    }
    expected.resize(audio + static_cast<size_t>(kFrames * c.bytesPerFrame));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
      char block[4096];
      for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;) received.append(block, n);
    });
    StreamSink sink;
    sink.out.fd = fds[1];
    SF_VIRTUAL_IO io = StreamSinkIo();
    SF_INFO streamInfo = info;
    write(sf_open_virtual(&io, SFM_WRITE, &streamInfo, &sink), &sink);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(sink.out.error, 0);
    EXPECT_EQ(sink.sent, static_cast<int64_t>(received.size()));
    if (c.title != nullptr) {
      EXPECT_NE(received.find(c.title), std::string::npos);
    }
    EXPECT_TRUE(received == expected) << received.size() << " bytes, " << expected.size()
                                      << " expected";
  }
}

}  // namespace
}  // namespace trieq_cli
