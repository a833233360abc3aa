#include "audio/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sample_conversion.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "base/paths.h"
#include "files/temp_files.h"
#include "files/sndfile_log.h"
#include "files/sndfile_messages.h"
#include "trieq/filter_job.h"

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

// The stream `from` (standard input or a FIFO, called `name`) copied whole
// into an anonymous temporary file; returns its descriptor at the start.
// Throws RunError when it cannot be stored.
int SpoolStream(int from, const std::string& name) {
  const int fd = CreateAnonymousTemp(name);
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw RunError(name + ": reading failed: " + std::strerror(error));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = write(fd, block.data() + done, static_cast<size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        const int error = errno;
        close(fd);
        throw RunError(name + ": storing it in a temporary file failed: " +
                       std::strerror(error));
      }
      done += put;
    }
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

bool IsRegularFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISFIFO(s.st_mode);
}

// Up to `count` bytes of the file `fd` from `at`, leaving its offset alone.
std::string ReadHead(int fd, off_t at, size_t count) {
  std::string head(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = pread(fd, &head[got], count - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

// The same, from the file at `path`.
std::string ReadHead(const std::string& path, off_t at, size_t count) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string head = ReadHead(fd, at, count);
  close(fd);
  return head;
}

// Whether the first MPEG frame of the file `fd` (after any ID3v2 tag) holds
// a Xing, Info or VBRI tag, which gives the stream's length in frames;
// without one the decoder can only estimate it from the file's size.
bool HasMpegLengthTag(int fd) {
  constexpr size_t kId3HeaderBytes = 10;
  constexpr unsigned kId3FooterFlag = 0x10;
  constexpr size_t kVbriOffset = 4 + 32;
  std::string head = ReadHead(fd, 0, kId3HeaderBytes);
  off_t first = 0;
  if (head.size() == kId3HeaderBytes && head.compare(0, 3, "ID3") == 0) {
    const auto b = [&](size_t i) { return static_cast<off_t>(head[i] & 0x7F); };
    first = static_cast<off_t>(kId3HeaderBytes) + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    if (static_cast<unsigned char>(head[5]) & kId3FooterFlag) first += kId3HeaderBytes;
  }
  head = ReadHead(fd, first, 64);
  if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0xFF ||
      (static_cast<unsigned char>(head[1]) & 0xE0) != 0xE0) {
    return false;
  }
  const bool mpeg1 = ((static_cast<unsigned char>(head[1]) >> 3) & 3) == 3;
  const bool mono = (static_cast<unsigned char>(head[3]) >> 6) == 3;
  // The tag follows the frame's 4-byte header and its side information.
  const size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const auto holds = [&](size_t at, const char* name) {
    return head.size() >= at + 4 && head.compare(at, 4, name) == 0;
  };
  return holds(tag, "Xing") || holds(tag, "Info") || holds(kVbriOffset, "VBRI");
}

// The same of the file at `path`, or of `spooled` (standard input stored
// whole) for "-" or a FIFO; false for standard input read as it comes.
bool HasMpegLengthTag(const std::string& path, int spooled) {
  if (path == "-" || spooled >= 0) return spooled >= 0 && HasMpegLengthTag(spooled);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool tagged = HasMpegLengthTag(fd);
  close(fd);
  return tagged;
}

// The sample_count field of a NIST SPHERE header ("sample_count -i 44100"),
// which libsndfile does not log; -1 when it has none.
int64_t NistSampleCount(const std::string& path) {
  constexpr size_t kHeaderBytes = 1024;
  const std::string head = ReadHead(path, 0, kHeaderBytes);
  if (head.compare(0, 7, "NIST_1A") != 0) return -1;
  const std::string field = "\nsample_count -i ";
  const size_t at = head.find(field);
  if (at == std::string::npos) return -1;
  return std::strtoll(head.c_str() + at + field.size(), nullptr, 10);
}

// Whether `head`, the first bytes of a stream, begins an MP3 stream: an
// ID3v2 tag or an MPEG audio frame's sync word.
bool LooksLikeMpeg(const std::string& head) {
  if (head.compare(0, 3, "ID3") == 0) return true;
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
}

// Standard error sent into the file `into` while this lives (nothing
// changes when `into` is -1): libmpg123 prints its remarks there, and they
// are not the program's words.
class StandardErrorInto {
 public:
  explicit StandardErrorInto(int into) {
    if (into < 0) return;
    lock_ = std::unique_lock<std::mutex>(StandardErrorLock());
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (saved_ >= 0 && dup2(into, STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
  }
  ~StandardErrorInto() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorInto(const StandardErrorInto&) = delete;
  StandardErrorInto& operator=(const StandardErrorInto&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  int saved_ = -1;
};

}  // namespace

std::mutex& StandardErrorLock() {
  static std::mutex lock;
  return lock;
}

std::string DecoderRemark(const std::string& line) {
  struct Known {
    const char* says;
    const char* words;
  } static const known[] = {
      {"Xing stream size off", "its Xing length tag disagrees with the size of the stream"},
      {"one-frame stream", "it holds one MPEG frame or less"},
      {"Illegal Audio-MPEG-Header", "the MP3 decoder met damaged MPEG frames"},
      {"resync", "the MP3 decoder met damaged MPEG frames"},
      {"big_values", "the MP3 decoder met damaged MPEG frames"},
      {"part2_3_length", "the MP3 decoder met damaged MPEG frames"},
  };
  for (const Known& k : known) {
    if (line.find(k.says) != std::string::npos) return k.words;
  }
  return "the MP3 decoder reported a problem with the stream";
}

// libsndfile reads most formats from a pipe as they come, but its FLAC
// decoder needs to seek, and an MP3 stream is decoded twice (once to count
// its frames, see CountMpegFrames): a FLAC or MP3 stream on a pipe is stored
// whole first, and is then read as a file. The same for a FIFO named as IN,
// whose descriptor `fd` is then owned (closed here or by file_).
void InputFile::OpenStream(int fd, const std::string& name, bool raw) {
  const bool owned = fd != STDIN_FILENO;
  struct stat s;
  const bool stated = fstat(fd, &s) == 0;
  const bool pipe = !raw && stated && S_ISFIFO(s.st_mode);
  const std::string head = pipe ? PeekPipe(fd, 4) : std::string();
  if (pipe && (head == "fLaC" || LooksLikeMpeg(head))) {
    try {
      spooled_ = SpoolStream(fd, name);
    } catch (...) {
      if (owned) close(fd);
      throw;
    }
    if (owned) close(fd);
    tagPath_ = "/proc/self/fd/" + std::to_string(spooled_);
    // Stored, it is a file like any other: the decoder's remarks are taken.
    remarks_ = memfd_create("trieq-decoder-remarks", MFD_CLOEXEC);
    const StandardErrorInto quiet(remarks_);
    file_ = sf_open_fd(spooled_, SFM_READ, &info_, SF_TRUE);
  } else {
    // Raw samples have no tags.
    if (!raw && stated && S_ISREG(s.st_mode)) tagPath_ = "/proc/self/fd/0";
    file_ = sf_open_fd(fd, SFM_READ, &info_, owned ? SF_TRUE : SF_FALSE);
  }
}

InputFile::InputFile(const std::string& path, const RawFormat& raw) {
  if (IsDirectory(path)) throw UsageError(path + ": is a directory, not an audio file");
  // Only a regular file is opened and read under the redirection: the lock
  // it holds must never be held while waiting on a pipe or a FIFO, which
  // would stall every other file of a batch. The decoder's remarks on a
  // stream that cannot seek reach standard error as it writes them.
  if (path != "-" && IsRegularFile(path)) {
    remarks_ = memfd_create("trieq-decoder-remarks", MFD_CLOEXEC);
    if (raw.subtype == 0) tagPath_ = path;
  }
  if (raw.subtype != 0) {
    info_.samplerate = raw.rate;
    info_.channels = raw.channels;
    info_.format = SF_FORMAT_RAW | raw.subtype;
  }
  const int fifo = path != "-" && IsFifo(path) ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (path == "-") {
    OpenStream(STDIN_FILENO, "standard input", raw.subtype != 0);
  } else if (fifo >= 0) {
    OpenStream(fifo, path, raw.subtype != 0);
  } else {
    const StandardErrorInto quiet(remarks_);
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
  }
  if (file_ == nullptr) {
    const int code = sf_error(nullptr);
    const std::string name = path == "-" ? std::string("standard input") : path;
    // A regular file of a format libsndfile knows, which it still cannot
    // open, is damaged or cut short: a failure, not a mistake of the user's.
    if (path != "-" && IsRegularFile(path) && code != SF_ERR_UNRECOGNISED_FORMAT &&
        code != SF_ERR_UNSUPPORTED_ENCODING && code != SF_ERR_SYSTEM) {
      if (remarks_ >= 0) close(remarks_);
      throw RunError(name + ": cannot read it as audio (" +
                     (code == SF_ERR_MALFORMED_FILE ? OpenFailureReason(code, "")
                                                    : "no audio that libsndfile can decode") +
                     "): the file is damaged or cut short");
    }
    if (remarks_ >= 0) close(remarks_);
    throw UsageError(name + ": cannot read it as audio (" +
                     OpenFailureReason(code, sf_strerror(nullptr)) +
                     "); accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...), or raw "
                     "samples with --in-format raw");
  }
  mpeg_ = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  if (!mpeg_ && remarks_ >= 0) {
    close(remarks_);
    remarks_ = -1;
  }
  bits_ = PcmBits(info_.format);
  // Made here rather than inside the library's read call, which nothing may
  // throw through.
  if (bits_ != 0 && info_.channels >= 1) {
    scratch_.reserve(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(info_.channels));
  }
  if (!info_.seekable) {
    const int frameBytes = BytesPerFrame(info_.format, info_.channels);
    lengthKnown_ = frameBytes > 0 ? info_.frames < kPlaceholderLength / frameBytes
                                  : info_.frames < kMaxStreamFrames;
  }
  // With a length tag the decoder's length is the tag's, and exact.
  const int64_t tagged = mpeg_ && info_.seekable && info_.frames < SF_COUNT_MAX &&
                                 HasMpegLengthTag(path, spooled_)
                             ? info_.frames
                             : -1;
  if (mpeg_ && info_.seekable) CountMpegFrames();
  lengthLost_ = info_.seekable && !mpeg_ && info_.frames == SF_COUNT_MAX;
  ReadLog(path);
  claimedFrames_ = std::max(claimedFrames_, tagged);
  TakeDecoderRemarks();
}

// What libsndfile's log and the header itself say beyond SF_INFO. On a pipe
// libsndfile cannot compare the header's lengths with the file's, and the
// log has none of those lines: the stream is then held to its header's
// length at its end (see LengthKnown).
void InputFile::ReadLog(const std::string& path) {
  log_.resize(8192);
  sf_command(file_, SFC_GET_LOG_INFO, log_.data(), static_cast<int>(log_.size()));
  const LogFindings found =
      ReadSndfileLog(log_.data(), info_.format, info_.frames, info_.channels,
                     BytesPerFrame(info_.format, info_.channels));
  claimedFrames_ = std::max<int64_t>(info_.frames, found.claimedFrames);
  if (found.presentFrames >= 0) info_.frames = found.presentFrames;
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_NIST && IsRegularFile(path)) {
    claimedFrames_ = std::max(claimedFrames_, NistSampleCount(path));
  }
  truncated_ = found.truncated;
  contradiction_ = found.contradiction;
  warnings_ = found.warnings;
  problem_ = found.decodingError;
}

// The remarks the MP3 decoder printed since the last call, as warnings.
void InputFile::TakeDecoderRemarks() {
  if (remarks_ < 0 || lseek(remarks_, 0, SEEK_END) <= 0) return;
  std::string text(4096, '\0');
  const ssize_t n = pread(remarks_, &text[0], text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (ftruncate(remarks_, 0) != 0) {
    close(remarks_);  // it cannot be emptied: the decoder speaks no more
    remarks_ = -1;
  }
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.find_first_not_of(" \r\t") == std::string::npos) continue;
    const std::string words = DecoderRemark(line);
    if (std::find(warnings_.begin(), warnings_.end(), words) == warnings_.end()) {
      warnings_.push_back(words);
    }
  }
}

// libsndfile only estimates the length of an MP3 stream, from its bit rate or
// its first frame's tag, and the estimate is too long by the encoder's padding
// at least: decoding it once gives the length the run will see.
void InputFile::CountMpegFrames() {
  std::vector<float> block(static_cast<size_t>(4096 * info_.channels));
  sf_count_t total = 0;
  const StandardErrorInto quiet(remarks_);
  for (sf_count_t got; (got = sf_readf_float(file_, block.data(), 4096)) > 0;) total += got;
  if (sf_seek(file_, 0, SEEK_SET) == 0) info_.frames = total;
}

InputFile::~InputFile() {
  if (file_ != nullptr) sf_close(file_);
  if (remarks_ >= 0) close(remarks_);
}

int64_t InputFile::Read(float* buffer, int64_t frameCount) {
  int64_t frames = 0;
  if (bits_ == 0) {
    const StandardErrorInto quiet(remarks_);
    frames = sf_readf_float(file_, buffer, frameCount);
  } else {
    const size_t count = static_cast<size_t>(frameCount * info_.channels);
    scratch_.resize(count);
    frames = sf_readf_int(file_, scratch_.data(), frameCount);
    const size_t got = static_cast<size_t>(std::max<int64_t>(frames, 0) * info_.channels);
    for (size_t i = 0; i < got; ++i) buffer[i] = PcmToFloat(scratch_[i]);
  }
  if (problem_.empty()) CheckHealth();
  TakeDecoderRemarks();
  return frames;
}

bool InputFile::FrameFollows() {
  if (info_.channels < 1) return false;
  std::vector<float> frame(static_cast<size_t>(info_.channels));
  return Read(frame.data(), 1) > 0;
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
