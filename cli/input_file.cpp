#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "trieq/filter_job.h"
#include "paths.h"
#include "safe_output.h"
#include "sample_conversion.h"
#include "sample_formats.h"
#include "sndfile_messages.h"

namespace trieq_cli {

namespace {

// Bytes of one frame where the format stores every sample in the same room;
// 0 for coded formats.
int BytesPerFrame(int format, int channels) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return channels;
    case SF_FORMAT_PCM_16: return 2 * channels;
    case SF_FORMAT_PCM_24: return 3 * channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4 * channels;
    case SF_FORMAT_DOUBLE: return 8 * channels;
    default: return 0;
  }
}

// Up to `count` bytes at the head of the pipe `fd`, without taking them out
// of it: tee() copies them into a pipe of our own. Waits a little for a
// writer that is slow to start; fewer bytes at the end of the stream.
std::string PeekPipe(int fd, size_t count) {
  int copy[2];
  if (pipe(copy) != 0) return "";
  ssize_t got = 0;
  for (int tries = 0; tries < 200; ++tries) {
    got = tee(fd, copy[1], count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || static_cast<size_t>(got) >= count) break;
    usleep(5000);
  }
  std::string head;
  if (got > 0) {
    head.resize(static_cast<size_t>(got));
    const ssize_t n = read(copy[0], &head[0], head.size());
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(copy[0]);
  close(copy[1]);
  return head;
}

// Standard input copied whole into an anonymous temporary file; returns its
// descriptor at the start. Throws RunError when it cannot be stored.
int SpoolStandardInput() {
  const int fd = CreateAnonymousTemp("standard input");
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw RunError(std::string("standard input: reading failed: ") + std::strerror(error));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = write(fd, block.data() + done, static_cast<size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        const int error = errno;
        close(fd);
        throw RunError(std::string("standard input: storing it in a temporary file failed: ") +
                       std::strerror(error));
      }
      done += put;
    }
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

// libsndfile reads most formats from a pipe as they come, but its FLAC
// decoder needs to seek: a FLAC stream on a pipe is stored whole first.
void InputFile::OpenStandardInput() {
  struct stat s;
  const bool pipe = fstat(STDIN_FILENO, &s) == 0 && S_ISFIFO(s.st_mode);
  if (pipe && PeekPipe(STDIN_FILENO, 4) == "fLaC") {
    file_ = sf_open_fd(SpoolStandardInput(), SFM_READ, &info_, SF_TRUE);
  } else {
    file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
  }
}

InputFile::InputFile(const std::string& path) {
  if (IsDirectory(path)) throw UsageError(path + ": is a directory, not an audio file");
  if (path == "-") {
    OpenStandardInput();
  } else {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
  }
  if (file_ == nullptr) {
    throw UsageError((path == "-" ? std::string("standard input") : path) +
                     ": cannot read it as audio (" +
                     OpenFailureReason(sf_error(nullptr), sf_strerror(nullptr)) +
                     "); accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...)");
  }
  bits_ = PcmBits(info_.format);
  // Made here rather than inside the library's read call, which nothing may
  // throw through; a file of more than two channels is refused unread.
  if (bits_ != 0 && info_.channels >= 1 && info_.channels <= 2) {
    scratch_.reserve(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(info_.channels));
  }
  if (!info_.seekable) {
    // Lengths from here up are what writers that cannot seek back put in.
    constexpr int64_t kPlaceholderBytes = 0x7FFF0000LL;
    const int frameBytes = BytesPerFrame(info_.format, info_.channels);
    lengthKnown_ = frameBytes > 0 ? info_.frames < kPlaceholderBytes / frameBytes
                                  : info_.frames < kMaxStreamFrames;
  }
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && info_.seekable) CountMpegFrames();
  log_.resize(8192);
  sf_command(file_, SFC_GET_LOG_INFO, log_.data(), static_cast<int>(log_.size()));
  // A stream's header may say anything (or "unknown"); it is read to its end.
  claimedFrames_ = !info_.seekable ? info_.frames
                                  : info_.frames +
                                        FramesMissingFromHeader(log_.data(), info_.frames,
                                                                BytesPerFrame(info_.format,
                                                                              info_.channels));
}

// libsndfile only estimates the length of an MP3 stream, from its bit rate or
// its first frame's tag, and the estimate is too long by the encoder's padding
// at least: decoding it once gives the length the run will see.
void InputFile::CountMpegFrames() {
  std::vector<float> block(static_cast<size_t>(4096 * info_.channels));
  sf_count_t total = 0;
  for (sf_count_t got; (got = sf_readf_float(file_, block.data(), 4096)) > 0;) total += got;
  if (sf_seek(file_, 0, SEEK_SET) == 0) info_.frames = total;
}

InputFile::~InputFile() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t InputFile::Read(float* buffer, int64_t frameCount) {
  int64_t frames = 0;
  if (bits_ == 0) {
    frames = sf_readf_float(file_, buffer, frameCount);
  } else {
    const size_t count = static_cast<size_t>(frameCount * info_.channels);
    scratch_.resize(count);
    frames = sf_readf_int(file_, scratch_.data(), frameCount);
    const size_t got = static_cast<size_t>(std::max<int64_t>(frames, 0) * info_.channels);
    for (size_t i = 0; i < got; ++i) buffer[i] = PcmToFloat(scratch_[i]);
  }
  if (problem_.empty()) CheckHealth();
  return frames;
}

bool InputFile::FrameFollows() {
  float frame[2];  // channels are 1 or 2 by the time anything is read
  return info_.channels >= 1 && info_.channels <= 2 && Read(frame, 1) > 0;
}

void InputFile::CheckHealth() {
  // Decoders report damage in two ways: as the file's error, or only in the
  // log (FLAC's decoder fills a frame it lost with silence and reads on).
  sf_command(file_, SFC_GET_LOG_INFO, log_.data(), static_cast<int>(log_.size()));
  problem_ = LoggedDecodingError(log_.data());
  if (problem_.empty() && sf_error(file_) != SF_ERR_NO_ERROR) {
    problem_ = CleanLibraryMessage(sf_strerror(file_));
    if (problem_.empty()) problem_ = "the decoder reported an error";
  }
}

}  // namespace trieq_cli
