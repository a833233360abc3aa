#include "input_file.h"

#include <algorithm>

#include "errors.h"
#include "paths.h"
#include "sample_conversion.h"
#include "sample_formats.h"

namespace trieq_cli {

InputFile::InputFile(const std::string& path) {
  if (IsDirectory(path)) throw UsageError(path + ": is a directory, not an audio file");
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  if (file_ == nullptr) {
    throw UsageError(path + ": cannot read it as audio (" + sf_strerror(nullptr) +
                     "); accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...)");
  }
  bits_ = PcmBits(info_.format);
}

InputFile::~InputFile() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t InputFile::Read(float* buffer, int64_t frameCount) {
  if (bits_ == 0) return sf_readf_float(file_, buffer, frameCount);
  const size_t count = static_cast<size_t>(frameCount * info_.channels);
  scratch_.resize(count);
  const int64_t frames = sf_readf_int(file_, scratch_.data(), frameCount);
  const size_t got = static_cast<size_t>(std::max<int64_t>(frames, 0) * info_.channels);
  for (size_t i = 0; i < got; ++i) buffer[i] = PcmToFloat(scratch_[i]);
  return frames;
}

std::string InputFile::Error() const {
  return sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
}

}  // namespace trieq_cli
