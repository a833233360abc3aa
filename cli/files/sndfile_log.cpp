#include "files/sndfile_log.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace trieq_cli {

namespace {

// The lines of libsndfile's log that speak of a file's health, as its readers
// (1.2) write them.

// "data : 44100 (should be 956)", "  Data Size   : 88200 (should be 44078)",
// "  Bytes/sec     : 352800 (should be 176400)": a header field's value, and
// what libsndfile found in its place.
constexpr std::string_view kFieldColon = " : ";
constexpr std::string_view kShouldBe = " (should be ";
// The fields of that form that hold a length. Only the whole file's and the
// audio data's count as a claim; the data's own wins a tie, its present size
// holding no header. RF64's are not counted: its claim is its frame count.
enum class Length { kFile, kData, kNotCounted };
struct LengthField {
  std::string_view name;
  Length kind;
};
constexpr LengthField kLengthFields[] = {
    {"RIFF", Length::kFile},      {"RIFX", Length::kFile},
    {"FORM", Length::kFile},      {"riff", Length::kFile},
    {"data", Length::kData},      {"SSND", Length::kData},
    {"Data Size", Length::kData}, {"Riff size", Length::kNotCounted},
    {"RF64", Length::kNotCounted},
};
// "*** Calculated frame count 26449 does not match value from 'ds64' chunk of 44100."
constexpr std::string_view kRf64Count = "Calculated frame count ";
constexpr std::string_view kRf64CountClaim = " chunk of ";
// "Data length 8000 should be 4787" (Psion WVE)
constexpr std::string_view kWveLength = "Data length ";
constexpr std::string_view kWveShould = " should be ";
// "*** File seems to be truncated. 105812 <--> 176400" (MAT4: bytes there, claimed)
constexpr std::string_view kMatTruncated = "File seems to be truncated. ";
constexpr std::string_view kMatBetween = " <--> ";
// "Seems to be a truncated file." (VOC), with its sound block's length in
// " Extended II : 176412" (12 bytes of which describe the sound).
constexpr std::string_view kVocTruncated = "Seems to be a truncated file";
constexpr std::string_view kVocExtended = " Extended II : ";
constexpr long long kVocExtendedHeader = 12;
// "  Frames      : 44100": the header's own count (AVR, MPC 2000, SDS).
constexpr std::string_view kFramesField = "Frames";
// "    Rows : 2    Cols : 44100" (MAT5), " Cols  : 44100" (MAT4): frames.
constexpr std::string_view kColsField = "Cols";
// WAV's format chunk: "  Block Align   : 4", "  Bit Width     : 32".
constexpr std::string_view kBlockAlign = "Block Align";
constexpr std::string_view kBitWidth = "Bit Width";
// "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC", at a line's start.
constexpr std::string_view kDecodingError = "ERROR : ";

// Calls `visit` with each line of `log` (without its '\n') until it returns
// false.
template <typename Visit>
void ForEachLine(std::string_view log, Visit visit) {
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string_view::npos) end = log.size();
    if (!visit(log.substr(begin, end - begin))) return;
    begin = end + 1;
  }
}

// The number at the start of `text` as strtoll reads it (after blanks) into
// `value`; false when there is none (`value` is then 0).
bool ParseNumber(std::string_view text, long long* value) {
  char digits[32];
  const size_t n = std::min(text.size(), sizeof digits - 1);
  std::memcpy(digits, text.data(), n);
  digits[n] = '\0';
  char* end = nullptr;
  *value = std::strtoll(digits, &end, 10);
  return end != digits;
}

// The number after the first `marker` on `line`; -1 if none.
long long NumberAfter(std::string_view line, std::string_view marker) {
  const size_t at = line.find(marker);
  long long v = -1;
  if (at == std::string_view::npos || !ParseNumber(line.substr(at + marker.size()), &v)) return -1;
  return v;
}

// The number after "NAME ... : " on `line`, where NAME starts the line's
// text (after its indent) or follows other "N : V" pairs on it; -1 if none.
long long FieldValue(std::string_view line, std::string_view name) {
  for (size_t at = line.find(name); at != std::string_view::npos;
       at = line.find(name, at + 1)) {
    if (at > 0 && line[at - 1] != ' ') continue;
    size_t colon = at + name.size();
    while (colon < line.size() && line[colon] == ' ') ++colon;
    if (colon >= line.size() || line[colon] != ':') continue;
    long long v = 0;
    if (ParseNumber(line.substr(colon + 1), &v)) return v;
  }
  return -1;
}

// The decoder's error on `line` in plain words; "" when the line is none.
std::string_view DecodingErrorOn(std::string_view line) {
  if (line.substr(0, kDecodingError.size()) != kDecodingError) return "";
  const std::string_view what = line.substr(kDecodingError.size());
  struct Known {
    std::string_view status;
    std::string_view words;
  };
  static constexpr Known kKnown[] = {
      {"LOST_SYNC", "the FLAC decoder lost its place in the stream (damaged data)"},
      {"BAD_HEADER", "a FLAC frame header is damaged"},
      {"FRAME_CRC_MISMATCH", "a FLAC frame fails its checksum (damaged data)"},
      {"UNPARSEABLE_STREAM", "the FLAC stream cannot be parsed"},
  };
  for (const Known& k : kKnown) {
    if (what.find(k.status) != std::string_view::npos) return k.words;
  }
  return "the decoder reported damaged data";
}

bool IsPlainSamples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return true;
    default: return false;
  }
}

// One pass over a log: each line read in turn, the findings at the end.
class LogPass {
 public:
  LogPass(int format, int64_t frames, int channels, int bytesPerFrame)
      : format_(format), container_(format & SF_FORMAT_TYPEMASK), frames_(frames),
        channels_(channels), bytesPerFrame_(bytesPerFrame) {}

  void Read(std::string_view line) {
    if (found_.decodingError.empty()) found_.decodingError = DecodingErrorOn(line);
    ReadFormatsOwn(line);
    if (container_ == SF_FORMAT_AVR || container_ == SF_FORMAT_MPC2K ||
        container_ == SF_FORMAT_SDS) {
      const long long n = FieldValue(line, kFramesField);
      if (n >= 0 && headerFrames_ < 0) headerFrames_ = n;
    }
    if (container_ == SF_FORMAT_MAT4 || container_ == SF_FORMAT_MAT5) {
      const long long n = FieldValue(line, kColsField);
      if (n >= 0) cols_ = n;  // the last matrix holds the audio
    }
    if (blockAlign_ < 0) blockAlign_ = FieldValue(line, kBlockAlign);
    if (bitWidth_ < 0) bitWidth_ = FieldValue(line, kBitWidth);
    ReadShouldBe(line);
  }

  LogFindings Findings() {
    if (missingBytes_ > 0) Claim(frames_ + MissingFrames());
    if (found_.truncated && vocBlock_ > kVocExtendedHeader) {
      Claim(FramesOf(vocBlock_ - kVocExtendedHeader));
    }
    if (headerFrames_ > frames_) Claim(headerFrames_);
    // SDS logs the frames its blocks hold; its header's count is `frames`.
    if (container_ == SF_FORMAT_SDS && headerFrames_ >= 0 && headerFrames_ < frames_) {
      found_.presentFrames = headerFrames_;
    }
    if (cols_ > frames_) Claim(cols_);
    if (claimed_ > frames_) found_.claimedFrames = claimed_;
    const bool wavLike = container_ == SF_FORMAT_WAV || container_ == SF_FORMAT_WAVEX ||
                         container_ == SF_FORMAT_W64 || container_ == SF_FORMAT_RF64;
    if (wavLike && IsPlainSamples(format_) && blockAlign_ >= 0 && bitWidth_ > 0 &&
        bitWidth_ % 8 == 0 && blockAlign_ != channels_ * bitWidth_ / 8) {
      found_.contradiction = "its header gives " + std::to_string(bitWidth_) + "-bit samples for " +
                             std::to_string(channels_) + " channel" + (channels_ == 1 ? "" : "s") +
                             " in frames of " + std::to_string(blockAlign_) + " bytes (" +
                             std::to_string(channels_ * bitWidth_ / 8) + " needed)";
    }
    return found_;
  }

 private:
  void Claim(long long n) { claimed_ = std::max<int64_t>(claimed_, n); }
  long long FramesOf(long long bytes) const {
    return bytesPerFrame_ > 0 ? (bytes + bytesPerFrame_ - 1) / bytesPerFrame_ : -1;
  }

  // The lines in which one format gives its length or says it is cut short.
  void ReadFormatsOwn(std::string_view line) {
    if (line.find(kRf64Count) != std::string_view::npos) {
      Claim(NumberAfter(line, kRf64CountClaim));
    } else if (line.substr(0, kWveLength.size()) == kWveLength) {
      const long long said = NumberAfter(line, kWveLength);
      if (said > NumberAfter(line, kWveShould)) Claim(FramesOf(said));
    } else if (line.find(kMatTruncated) != std::string_view::npos) {
      const long long said = NumberAfter(line, kMatBetween);
      const long long there = NumberAfter(line, kMatTruncated);
      found_.truncated = true;
      if (bytesPerFrame_ > 0) Claim(FramesOf(said));
      else if (there > 0) Claim(frames_ * said / there);
    } else if (line.find(kVocTruncated) != std::string_view::npos) {
      found_.truncated = true;
    } else if (line.substr(0, kVocExtended.size()) == kVocExtended) {
      vocBlock_ = NumberAfter(line, kVocExtended);
    }
  }

  // A "FIELD : N (should be M)" line: the shortfall of a length, or a
  // warning for any other field.
  void ReadShouldBe(std::string_view line) {
    const size_t should = line.find(kShouldBe);
    const size_t name = line.find_first_not_of(' ');
    const size_t colon = line.find(kFieldColon);
    if (should == std::string_view::npos || name == std::string_view::npos ||
        colon == std::string_view::npos || colon < name) {
      return;
    }
    const std::string_view field = line.substr(name);
    const auto length = std::find_if(std::begin(kLengthFields), std::end(kLengthFields),
                                     [&](const LengthField& f) {
                                       return field.substr(0, f.name.size()) == f.name;
                                     });
    if (length == std::end(kLengthFields)) {
      std::string what(line.substr(name, colon - name));
      while (!what.empty() && what.back() == ' ') what.pop_back();
      found_.warnings.push_back("its header's " + what + " field says " +
                                std::to_string(NumberAfter(line, kFieldColon)) +
                                " where its other fields give " +
                                std::to_string(NumberAfter(line, kShouldBe)));
      return;
    }
    if (length->kind == Length::kNotCounted) return;
    long long said = 0;
    long long there = 0;
    ParseNumber(line.substr(colon + kFieldColon.size()), &said);
    ParseNumber(line.substr(should + kShouldBe.size()), &there);
    if (said <= there || said >= kPlaceholderLength) return;
    if (said - there > missingBytes_ || (said - there == missingBytes_ && length->kind == Length::kData)) {
      missingBytes_ = said - there;
      presentBytes_ = there;
    }
  }

  // The frames in the largest shortfall of a length; the cut may have left
  // part of a frame, which libsndfile does not count.
  int64_t MissingFrames() const {
    if (bytesPerFrame_ > 0) return (missingBytes_ + bytesPerFrame_ - 1) / bytesPerFrame_;
    if (presentBytes_ <= 0 || frames_ <= 0) return 1;
    return static_cast<int64_t>(static_cast<double>(frames_) * static_cast<double>(missingBytes_) /
                                static_cast<double>(presentBytes_)) + 1;
  }

  const int format_;
  const int container_;
  const int64_t frames_;
  const int channels_;
  const int bytesPerFrame_;
  LogFindings found_;
  int64_t claimed_ = -1;
  long long missingBytes_ = 0;  // the largest shortfall of a length field
  long long presentBytes_ = 0;  // what that field found there
  long long blockAlign_ = -1;
  long long bitWidth_ = -1;
  long long headerFrames_ = -1;
  long long cols_ = -1;
  long long vocBlock_ = -1;
};

}  // namespace

LogFindings ReadSndfileLog(std::string_view log, int format, int64_t frames, int channels,
                           int bytesPerFrame) {
  LogPass pass(format, frames, channels, bytesPerFrame);
  ForEachLine(log, [&](std::string_view line) {
    pass.Read(line);
    return true;
  });
  return pass.Findings();
}

std::string_view LoggedDecodingError(std::string_view log) {
  std::string_view words;
  ForEachLine(log, [&](std::string_view line) {
    words = DecodingErrorOn(line);
    return words.empty();
  });
  return words;
}

}  // namespace trieq_cli
