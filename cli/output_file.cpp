#include "output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "paths.h"
#include "safe_output.h"
#include "sample_conversion.h"
#include "sample_formats.h"

namespace trieq_cli {

OutputFile::OutputFile(const std::string& path, int format, int channels, int sampleRate)
    : path_(path), channels_(channels), bits_(PcmBits(format)), clip_(!IsFloatFormat(format)) {
  const int fd = CreateTempBeside(path, &tempPath_);
  RegisterTemp(tempPath_);

  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    close(fd);
    Discard();
    throw UsageError(path + ": libsndfile cannot write " + DescribeFormat(format) + " with " +
                     std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                     " Hz (" + reason + "); choose another --type or file extension");
  }
  // Values beyond full scale saturate in codecs that take floats.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (file_ != nullptr) {
    sf_close(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    UnregisterTemp();
  }
}

int64_t OutputFile::Write(const float* buffer, int64_t frameCount) {
  const size_t count = static_cast<size_t>(frameCount * channels_);
  for (size_t i = 0; i < count; ++i) {
    peak_ = std::max(peak_, std::fabs(static_cast<double>(buffer[i])));
  }
  if (bits_ != 0) {
    ints_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      bool clipped = false;
      ints_[i] = FloatToPcm(buffer[i], bits_, &clipped);
      clipped_ += clipped ? 1 : 0;
    }
    return sf_writef_int(file_, ints_.data(), frameCount);
  }
  if (!clip_) return sf_writef_float(file_, buffer, frameCount);
  floats_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    bool clipped = false;
    floats_[i] = ClipToFullScale(buffer[i], &clipped);
    clipped_ += clipped ? 1 : 0;
  }
  return sf_writef_float(file_, floats_.data(), frameCount);
}

std::string OutputFile::Error() const {
  return file_ == nullptr || sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
}

void OutputFile::Commit(bool replace) {
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    throw RunError(path_ + ": finishing the file failed (" + sf_error_number(closed) + ")");
  }
  if (replace) {
    if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
      throw RunError(path_ + ": cannot put the output in place: " + std::strerror(errno));
    }
  } else {
    // link() refuses to replace what exists, at the moment it acts.
    if (link(tempPath_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) {
        throw RunError(path_ + ": appeared while trieq ran; left alone (use -f to replace)");
      }
      if (PathExists(path_) || rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw RunError(path_ + ": cannot put the output in place: " + std::strerror(errno));
      }
    } else {
      unlink(tempPath_.c_str());
    }
  }
  tempPath_.clear();
  UnregisterTemp();
}

}  // namespace trieq_cli
