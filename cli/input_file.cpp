#include "input_file.h"

#include <algorithm>

#include "errors.h"
#include "paths.h"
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

}  // namespace

InputFile::InputFile(const std::string& path) {
  if (IsDirectory(path)) throw UsageError(path + ": is a directory, not an audio file");
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  if (file_ == nullptr) {
    throw UsageError(path + ": cannot read it as audio (" +
                     OpenFailureReason(sf_error(nullptr), sf_strerror(nullptr)) +
                     "); accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...)");
  }
  bits_ = PcmBits(info_.format);
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && info_.seekable) CountMpegFrames();
  log_.resize(8192);
  sf_command(file_, SFC_GET_LOG_INFO, log_.data(), static_cast<int>(log_.size()));
  claimedFrames_ = info_.frames + FramesMissingFromHeader(log_.data(), info_.frames,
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
