#include "app/file_stream.h"

#include <new>

namespace trieq_cli {

int32_t FileStream::Read(float* buffer, int32_t frameCount) noexcept {
  try {
    return ReadBlock(buffer, frameCount);
  } catch (...) {
    thrown_ = std::current_exception();
    return 0;
  }
}

int32_t FileStream::Write(const float* buffer, int32_t frameCount) noexcept {
  try {
    return WriteBlock(buffer, frameCount);
  } catch (...) {
    thrown_ = std::current_exception();
    return 0;
  }
}

void FileStream::Progress(float fraction) noexcept {
  if (unknownRate_ > 0) {
    bar_.ShowTime(static_cast<double>(read_) / unknownRate_);
  } else {
    bar_.Show(fraction);
  }
}

int64_t FileStream::Pull(float* buffer, int64_t frameCount) {
  const int64_t got = in_.Read(buffer, frameCount);
  if (!in_.Problem().empty()) {
    // Damaged data ends the run here, before any of this block is written.
    damagedAfter_ = pulled_;
    return 0;
  }
  if (got <= 0) return 0;
  if (in_.MayHoldNonFinite()) stats_.ScanNonFinite(buffer, got, channels_, pulled_);
  pulled_ += got;
  return got;
}

int32_t FileStream::ReadBlock(float* buffer, int32_t frameCount) {
  const int64_t got =
      resampler_ != nullptr ? resampler_->Read(buffer, frameCount, *this) : Pull(buffer, frameCount);
  if (damagedAfter_ >= 0) return 0;
  if (got != frameCount) shortRead_ = true;
  read_ += got;
  return static_cast<int32_t>(got);
}

// Whether the stream goes on past what has been handed to the library.
bool FileStream::FrameFollows() {
  if (resampler_ == nullptr) return in_.FrameFollows();
  return resampler_->SourceEnded() ? resampler_->FramesLeft() > 0 : in_.FrameFollows();
}

int32_t FileStream::WriteBlock(const float* buffer, int32_t frameCount) {
  if (frameCount <= 0) return frameCount;
  if (frameCount > mostFrames_ - written_) {
    pastFormat_ = true;
    return 0;
  }
  const int64_t put = out_.Write(buffer, frameCount);
  if (put != frameCount) {
    writeFailed_ = true;
    writeError_ = out_.Error();
  }
  if (put > 0) written_ += put;
  return static_cast<int32_t>(put < 0 ? 0 : put);
}

RunOutcome FileStream::Outcome(bool ran, int32_t frames) {
  RunOutcome o;
  o.read = read_;
  o.written = written_;
  o.damagedAfter = damagedAfter_;
  o.writeError = writeError_;
  auto ended = [&o](RunEnd end) {
    o.end = end;
    return o;
  };
  if (!ran) return ended(RunEnd::kOutOfMemory);
  if (thrown_) {
    try {
      std::rethrow_exception(thrown_);
    } catch (const std::bad_alloc&) {
      return ended(RunEnd::kOutOfMemory);
    } catch (...) {
      o.thrown = thrown_;
      return ended(RunEnd::kThrown);
    }
  }
  if (pastFormat_) return ended(RunEnd::kPastFormat);
  if (writeFailed_) return ended(RunEnd::kWriteFailed);
  if (damagedAfter_ >= 0) return ended(RunEnd::kDamaged);
  if (!in_.LengthKnown()) {
    // The run ends at `frames`, the most a stream may hold, or before with a
    // short read: a stream of exactly that length is whole when nothing
    // follows it.
    if (read_ == frames && FrameFollows()) return ended(RunEnd::kPastRun);
    if (written_ != read_) return ended(RunEnd::kReadNotWritten);
  } else if (shortRead_ || read_ != frames || written_ != frames) {
    return ended(RunEnd::kEndedEarly);
  }
  return ended(RunEnd::kWhole);
}

}  // namespace trieq_cli
