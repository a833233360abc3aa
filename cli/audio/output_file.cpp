#include "audio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "audio/pcm_dither.h"
#include "audio/sample_conversion.h"
#include "audio/sample_formats.h"
#include "base/errors.h"
#include "base/paths.h"
#include "files/fd_sink.h"
#include "files/publish_group.h"
#include "files/temp_files.h"
#include "files/sndfile_messages.h"
#include "trieq/filter_job.h"

namespace trieq_cli {

namespace {

bool SameRoomForEverySample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    default: return false;
  }
}

}  // namespace

bool WrittenAsItGoes(const std::string& path, int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_AU &&
      major != SF_FORMAT_RAW) {
    return false;
  }
  if (!SameRoomForEverySample(format)) return false;
  if (path != "-") return IsSpecialFile(path);
  struct stat s;
  return fstat(STDOUT_FILENO, &s) == 0 && !S_ISREG(s.st_mode);
}

OutputFile::OutputFile(const std::string& path, int format, int channels, int sampleRate,
                       const OutputConversion& conversion)
    : path_(path),
      channels_(channels),
      bits_(PcmBits(format)),
      clip_(!IsFloatFormat(format)),
      gain_(conversion.gain) {
  dither_ = conversion.dither && bits_ != 0 && bits_ <= 16;
  direct_ = path == "-" || IsSpecialFile(path);
  streamed_ = direct_ && WrittenAsItGoes(path, format);
  const std::string name = path == "-" ? "standard output" : path;
  if (streamed_) {
    stream_.out.fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (stream_.out.fd < 0) {
      throw RunError(name + ": cannot open it for writing: " + std::strerror(errno));
    }
  } else if (direct_) {
    sink_.fd = CreateAnonymousTemp(name);
  } else {
    sink_.fd = CreateRegisteredTempBeside(path, &tempPath_, &tempSlot_);
  }

  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SF_VIRTUAL_IO io = streamed_ ? StreamSinkIo() : FdSinkIo();
  file_ = sf_open_virtual(&io, SFM_WRITE, &info, streamed_ ? static_cast<void*>(&stream_)
                                                           : static_cast<void*>(&sink_));
  if (file_ == nullptr) {
    const int systemError = SinkError();
    const std::string reason = CleanLibraryMessage(sf_strerror(nullptr));
    Discard();
    if (systemError != 0) {
      throw RunError(path + ": cannot write: " + std::strerror(systemError) + "; not written");
    }
    throw UsageError(path + ": libsndfile cannot write " + DescribeFormat(format) + " with " +
                     std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                     " Hz" + (reason.empty() ? "" : " (" + reason + ")") +
                     "; choose another --type or file extension");
  }
  // Values beyond full scale saturate in codecs that take floats.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The working blocks are made here, where a lack of memory is an ordinary
  // failure: Write runs inside the library's write call, which nothing may
  // throw through. (Blocks of up to kBlockFrames then need nothing more.)
  const size_t blockSamples = static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels);
  if (bits_ > 16) ints_.reserve(blockSamples);
  if (bits_ != 0 && bits_ <= 16) shorts_.reserve(blockSamples);
  if (gain_ != 1.0 || clip_) floats_.reserve(blockSamples);
  // No PEAK chunk in float files: the summary gives the peak, and the chunk
  // costs a second pass over every sample and carries the time of writing,
  // so that with it no two runs would give the same bytes.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  // Whatever libsndfile writes as it closes a stream would follow audio the
  // reader has had: nothing more goes out.
  stream_.closing = true;
  if (file_ != nullptr) {
    sf_close(file_);
    file_ = nullptr;
  }
  if (sink_.fd >= 0) {
    close(sink_.fd);
    sink_.fd = -1;
  }
  if (stream_.out.fd >= 0) {
    if (path_ != "-") close(stream_.out.fd);
    stream_.out.fd = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    UnregisterTemp(tempSlot_);
    tempSlot_ = -1;
  }
}

int OutputFile::SetTags(const AudioTags& tags) {
  return file_ == nullptr ? 0 : WriteTags(file_, tags);
}

bool OutputFile::SetBroadcastChunk(const BroadcastChunk& chunk) {
  return file_ != nullptr && WriteBroadcastChunk(file_, chunk);
}

// Through the descriptor's own name, which reaches the file whether it is
// the temporary beside the output or an anonymous one.
void OutputFile::WriteAllTags() {
  if (allTags_.empty() || sink_.error != 0) return;
  const std::string self = "/proc/self/fd/" + std::to_string(sink_.fd);
  if (!CarryTags(self, allTags_, &droppedTags_)) {
    throw RunError(path_ + ": writing the tags failed; not written");
  }
}

bool OutputFile::SetCompressionLevel(double level) {
  if (file_ == nullptr) return false;
  if (sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE) return true;
  // libsndfile's MP3 encoder hands the level, times 10, to LAME's VBR
  // quality, which stops at 9.999 and refuses more: level 1 is then 0.9999,
  // LAME's own smallest.
  if (level < 0.9999) return false;
  level = 0.9999;
  return sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

void OutputFile::SetGain(double gain) {
  gain_ = gain;
  if (gain_ != 1.0) {
    floats_.reserve(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels_));
  }
}

double OutputFile::WrittenPeak() const {
  if (bits_ != 0) return static_cast<double>(intPeak_) * (1.0 / 2147483648.0);
  return clip_ && stats_.peak > 1.0 ? 1.0 : stats_.peak;
}

void OutputFile::DowngradeWhenSmall() {
  if (file_ != nullptr) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

// The samples times the gain, as floats: what the statistics see and what
// float outputs get.
const float* OutputFile::Scaled(const float* buffer, size_t count) {
  if (gain_ == 1.0) return buffer;
  floats_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    floats_[i] = static_cast<float>(static_cast<double>(buffer[i]) * gain_);
  }
  return floats_.data();
}

int64_t OutputFile::Write(const float* buffer, int64_t frameCount) {
  if (file_ == nullptr || SinkError() != 0) return 0;
  stream_.audio = true;
  const int64_t firstFrame = written_;
  written_ += frameCount;
  if (bits_ != 0) return WriteIntegers(buffer, frameCount, firstFrame);
  const size_t count = static_cast<size_t>(frameCount * channels_);
  const float* samples = Scaled(buffer, count);
  stats_.Scan(samples, frameCount, channels_, firstFrame);
  sf_count_t put = 0;
  if (!clip_) {
    put = sf_writef_float(file_, samples, frameCount);
  } else {
    if (samples != floats_.data()) floats_.assign(samples, samples + count);
    for (size_t i = 0; i < count; ++i) {
      bool clipped = false;
      floats_[i] = ClipToFullScale(floats_[i], &clipped);
      clipped_ += clipped ? 1 : 0;
    }
    put = sf_writef_float(file_, floats_.data(), frameCount);
  }
  return SinkError() != 0 ? 0 : put;
}

// One pass converts, counts the clipped samples and finds both peaks. The
// statistics are those of the products as floats; rounding to a float keeps
// the order of magnitudes, so where every product is finite and stays so as
// a float, their peak is the largest product rounded. Otherwise the block is
// scanned as float outputs are.
int64_t OutputFile::WriteIntegers(const float* buffer, int64_t frameCount, int64_t firstFrame) {
  const size_t count = static_cast<size_t>(frameCount * channels_);
  PcmFindings found;
  if (bits_ <= 16) {
    shorts_.resize(count);
    found = ToPcmBlock(buffer, shorts_.data(), frameCount, channels_, firstFrame, gain_, bits_,
                       dither_);
  } else {
    ints_.resize(count);
    found = ToPcmBlock(buffer, ints_.data(), frameCount, channels_, firstFrame, gain_, bits_,
                       dither_);
  }
  if (!found.nonFinite && found.largest <= static_cast<double>(std::numeric_limits<float>::max())) {
    stats_.TakePeak(static_cast<double>(static_cast<float>(found.largest)));
  } else {
    stats_.Scan(Scaled(buffer, count), frameCount, channels_, firstFrame);
  }
  clipped_ += found.clipped;
  if (found.peak > intPeak_) intPeak_ = found.peak;
  // libsndfile stores a short as it stores the high half of an int, in
  // every format of 16 bits or fewer.
  const sf_count_t put = bits_ <= 16 ? sf_writef_short(file_, shorts_.data(), frameCount)
                                     : sf_writef_int(file_, ints_.data(), frameCount);
  return SinkError() != 0 ? 0 : put;
}

std::string OutputFile::Error() const {
  if (SinkError() != 0) return std::strerror(SinkError());
  if (file_ == nullptr || sf_error(file_) == SF_ERR_NO_ERROR) return "";
  const std::string reason = CleanLibraryMessage(sf_strerror(file_));
  return reason.empty() ? "the encoder failed" : reason;
}

FinishedTemp OutputFile::Finish(bool replace) {
  if (streamed_) {
    FinishStream();
    return FinishedTemp();
  }
  // Whatever the encoder still holds goes out at close.
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  FlushSink(sink_);
  if (closed == 0) WriteAllTags();
  if (direct_) {
    if (sink_.error != 0 || closed != 0) {
      const std::string reason = sink_.error != 0 ? std::strerror(sink_.error)
                                                  : CleanLibraryMessage(sf_error_number(closed));
      throw RunError(path_ + ": finishing the file failed" +
                     (reason.empty() ? "" : " (" + reason + ")") + "; not written");
    }
    CopyToDestination();
    return FinishedTemp();
  }
  if (sink_.error != 0) {
    throw RunError(path_ + ": writing failed: " + std::strerror(sink_.error) + "; not written");
  }
  if (closed != 0) {
    const std::string reason = CleanLibraryMessage(sf_error_number(closed));
    throw RunError(path_ + ": finishing the file failed" +
                   (reason.empty() ? "" : " (" + reason + ")") + "; not written");
  }
  FinishedTemp finished(sink_.fd, tempPath_, tempSlot_, path_, replace);
  sink_.fd = -1;
  tempPath_.clear();
  tempSlot_ = -1;
  return finished;
}

void OutputFile::Commit(bool replace) {
  // The system is asked to put it all on the disk, which is where a full
  // disk or a failing device may show for the first time.
  std::vector<FinishedTemp> one;
  one.push_back(Finish(replace));
  const std::string error = PublishGroup(one)[0];
  if (!error.empty()) throw RunError(error);
}

// A stream of no audio has its header sent now; then the file is closed with
// nothing more going out (see Discard).
void OutputFile::FinishStream() {
  const std::string name = path_ == "-" ? "standard output" : path_;
  if (!stream_.sealed) SealStream(stream_);
  stream_.closing = true;
  sf_close(file_);
  file_ = nullptr;
  int error = stream_.out.error;
  if (path_ != "-" && close(stream_.out.fd) != 0 && error == 0 && errno != EINTR) error = errno;
  stream_.out.fd = -1;
  if (error != 0) {
    throw RunError(name + ": writing failed: " + std::strerror(error) +
                   (stream_.sent > 0 ? "; incomplete: it received part of the stream"
                                     : "; not written"));
  }
}

// The finished file, from its anonymous temporary to the destination as it
// is: standard output where it stands, a FIFO or a device opened for writing
// (never created, never truncated).
void OutputFile::CopyToDestination() {
  const bool toStdout = path_ == "-";
  const std::string name = toStdout ? "standard output" : path_;
  FdSink spool;
  spool.fd = sink_.fd;
  sink_.fd = -1;
  if (lseek(spool.fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    close(spool.fd);
    throw RunError(name + ": reading back the temporary file failed: " + std::strerror(error));
  }
  const int out = toStdout ? STDOUT_FILENO : open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    close(spool.fd);
    throw RunError(name + ": cannot open it for writing: " + std::strerror(error));
  }
  FdSink dest;
  dest.fd = out;
  SF_VIRTUAL_IO io = FdSinkIo();
  std::vector<char> block(1 << 16);
  for (;;) {
    const sf_count_t got = io.read(block.data(), static_cast<sf_count_t>(block.size()), &spool);
    if (got <= 0) break;
    if (io.write(block.data(), got, &dest) != got) break;
  }
  FlushSink(dest);
  close(spool.fd);
  if (!toStdout && close(out) != 0 && dest.error == 0 && errno != EINTR) dest.error = errno;
  if (dest.error != 0) {
    throw RunError(name + ": writing failed: " + std::strerror(dest.error));
  }
}

}  // namespace trieq_cli
