#include "files/sndfile_messages.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace trieq_cli {

std::string OpenFailureReason(int code, const std::string& text) {
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "not a format libsndfile reads";
    case SF_ERR_MALFORMED_FILE: return "its header is damaged or incomplete";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its encoding is not supported";
    default: break;
  }
  const std::string clean = CleanLibraryMessage(text);
  return clean.empty() ? "unreadable" : clean;
}

std::string CleanLibraryMessage(const std::string& text) {
  for (const char* meaningless : {"No Error", "No error defined", "Unspecified internal error",
                                  "bug in libsndfile", "Not a valid error number",
                                  "unknown error"}) {
    if (text.find(meaningless) != std::string::npos) return "";
  }
  std::string s = text;
  for (const char* prefix : {"System error : ", "Error : ", "Error: "}) {
    const std::string p(prefix);
    if (s.compare(0, p.size(), p) == 0) s.erase(0, p.size());
  }
  while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string LoggedDecodingError(std::string_view log) {
  size_t at = 0;
  while ((at = log.find("ERROR : ", at)) != std::string_view::npos) {
    if (at == 0 || log[at - 1] == '\n') break;
    ++at;
  }
  if (at == std::string_view::npos) return "";
  const size_t begin = at + 8;
  const std::string_view what = log.substr(begin, log.find('\n', begin) - begin);
  struct Known {
    const char* status;
    const char* words;
  } static const known[] = {
      {"LOST_SYNC", "the FLAC decoder lost its place in the stream (damaged data)"},
      {"BAD_HEADER", "a FLAC frame header is damaged"},
      {"FRAME_CRC_MISMATCH", "a FLAC frame fails its checksum (damaged data)"},
      {"UNPARSEABLE_STREAM", "the FLAC stream cannot be parsed"},
  };
  for (const Known& k : known) {
    if (what.find(k.status) != std::string_view::npos) return k.words;
  }
  return "the decoder reported damaged data";
}

int64_t FramesMissingFromHeader(const std::string& log, int64_t frames, int bytesPerFrame) {
  // Lengths from here up are what writers that cannot seek back put in.
  constexpr long long kUnknownLength = 0x7FFF0000LL;
  // Only the lengths of the whole file and of its audio data count.
  static const char* const kLengthFields[7] = {"RIFF", "RIFX", "FORM", "riff",
                                               "data", "SSND", "Data Size"};
  const std::string marker = " (should be ";
  long long missingBytes = 0;
  long long presentBytes = 0;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    // "data : 44100 (should be 956)", "  Data Size   : 88200 (should be 44078)"
    const std::string line = log.substr(begin, end - begin);
    begin = end + 1;
    const size_t name = line.find_first_not_of(' ');
    const size_t colon = line.find(" : ");
    const size_t should = line.find(marker);
    if (name == std::string::npos || colon == std::string::npos || should == std::string::npos) {
      continue;
    }
    int field = -1;
    for (int i = 0; i < 7 && field < 0; ++i) {
      if (line.compare(name, std::strlen(kLengthFields[i]), kLengthFields[i]) == 0) field = i;
    }
    if (field < 0) continue;
    const bool dataField = field >= 4;  // the data's own length, not the file's
    const long long claimed = std::strtoll(line.c_str() + colon + 3, nullptr, 10);
    const long long actual = std::strtoll(line.c_str() + should + marker.size(), nullptr, 10);
    if (claimed <= actual || claimed >= kUnknownLength) continue;
    // The data's own length wins a tie: its present size holds no header.
    if (claimed - actual > missingBytes || (claimed - actual == missingBytes && dataField)) {
      missingBytes = claimed - actual;
      presentBytes = actual;
    }
  }
  if (missingBytes == 0) return 0;
  // The cut may have left part of a frame, which libsndfile does not count.
  if (bytesPerFrame > 0) return (missingBytes + bytesPerFrame - 1) / bytesPerFrame;
  if (presentBytes <= 0 || frames <= 0) return 1;
  return static_cast<int64_t>(static_cast<double>(frames) * static_cast<double>(missingBytes) /
                              static_cast<double>(presentBytes)) + 1;
}

}  // namespace trieq_cli

namespace trieq_cli {

namespace {

// The lines of libsndfile's log that speak of a header's health, as its
// readers (1.2) write them.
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
// "  Bytes/sec     : 352800 (should be 176400)": any field but the lengths.
constexpr std::string_view kShouldBe = " (should be ";

// The number after "NAME ... : " on `line`, where NAME starts the line's
// text (after its indent) or follows other "N : V" pairs on it; -1 if none.
long long FieldValue(std::string_view line, std::string_view name) {
  for (size_t at = line.find(name); at != std::string_view::npos;
       at = line.find(name, at + 1)) {
    if (at > 0 && line[at - 1] != ' ') continue;
    size_t colon = at + name.size();
    while (colon < line.size() && line[colon] == ' ') ++colon;
    if (colon >= line.size() || line[colon] != ':') continue;
    const std::string number(line.substr(colon + 1, 24));
    char* end = nullptr;
    const long long v = std::strtoll(number.c_str(), &end, 10);
    if (end != number.c_str()) return v;
  }
  return -1;
}

long long NumberAfter(std::string_view line, std::string_view marker) {
  const size_t at = line.find(marker);
  if (at == std::string_view::npos) return -1;
  const std::string number(line.substr(at + marker.size(), 24));
  char* end = nullptr;
  const long long v = std::strtoll(number.c_str(), &end, 10);
  return end == number.c_str() ? -1 : v;
}

bool IsLengthField(std::string_view name) {
  for (std::string_view length : {"RIFF", "RIFX", "FORM", "riff", "data", "SSND", "Data Size",
                                  "Riff size", "RF64"}) {
    if (name.substr(0, length.size()) == length) return true;
  }
  return false;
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

}  // namespace

HeaderFindings ReadHeaderLog(const std::string& log, int format, int64_t frames, int channels,
                             int bytesPerFrame) {
  HeaderFindings found;
  const int container = format & SF_FORMAT_TYPEMASK;
  const int64_t missing = FramesMissingFromHeader(log, frames, bytesPerFrame);
  int64_t claimed = missing > 0 ? frames + missing : -1;
  auto claim = [&](long long n) { claimed = std::max<int64_t>(claimed, n); };
  const auto framesOf = [&](long long bytes) {
    return bytesPerFrame > 0 ? (bytes + bytesPerFrame - 1) / bytesPerFrame : -1;
  };
  long long blockAlign = -1;
  long long bitWidth = -1;
  long long headerFrames = -1;
  long long cols = -1;
  long long vocBlock = -1;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + begin, end - begin);
    begin = end + 1;
    if (line.find(kRf64Count) != std::string_view::npos) {
      claim(NumberAfter(line, kRf64CountClaim));
    } else if (line.substr(0, kWveLength.size()) == kWveLength) {
      const long long said = NumberAfter(line, kWveLength);
      if (said > NumberAfter(line, kWveShould)) claim(framesOf(said));
    } else if (line.find(kMatTruncated) != std::string_view::npos) {
      const long long said = NumberAfter(line, kMatBetween);
      const long long there = NumberAfter(line, kMatTruncated);
      found.truncated = true;
      if (bytesPerFrame > 0) claim(framesOf(said));
      else if (there > 0) claim(frames * said / there);
    } else if (line.find(kVocTruncated) != std::string_view::npos) {
      found.truncated = true;
    } else if (line.substr(0, kVocExtended.size()) == kVocExtended) {
      vocBlock = NumberAfter(line, kVocExtended);
    }
    if (container == SF_FORMAT_AVR || container == SF_FORMAT_MPC2K || container == SF_FORMAT_SDS) {
      const long long n = FieldValue(line, kFramesField);
      if (n >= 0 && headerFrames < 0) headerFrames = n;
    }
    if (container == SF_FORMAT_MAT4 || container == SF_FORMAT_MAT5) {
      const long long n = FieldValue(line, kColsField);
      if (n >= 0) cols = n;  // the last matrix holds the audio
    }
    if (blockAlign < 0) blockAlign = FieldValue(line, kBlockAlign);
    if (bitWidth < 0) bitWidth = FieldValue(line, kBitWidth);
    const size_t should = line.find(kShouldBe);
    const size_t name = line.find_first_not_of(' ');
    const size_t colon = line.find(" : ");
    if (should != std::string_view::npos && name != std::string_view::npos &&
        colon != std::string_view::npos && colon > name &&
        !IsLengthField(line.substr(name))) {
      std::string field(line.substr(name, colon - name));
      while (!field.empty() && field.back() == ' ') field.pop_back();
      found.warnings.push_back("its header's " + field + " field says " +
                               std::to_string(NumberAfter(line, " : ")) +
                               " where its other fields give " +
                               std::to_string(NumberAfter(line, kShouldBe)));
    }
  }
  if (found.truncated && vocBlock > kVocExtendedHeader) claim(framesOf(vocBlock - kVocExtendedHeader));
  if (headerFrames > frames) claim(headerFrames);
  // SDS logs the frames its blocks hold; its header's count is `frames`.
  if (container == SF_FORMAT_SDS && headerFrames >= 0 && headerFrames < frames) {
    found.presentFrames = headerFrames;
  }
  if (cols > frames) claim(cols);
  if (claimed > frames) found.claimedFrames = claimed;
  const bool wavLike = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                       container == SF_FORMAT_W64 || container == SF_FORMAT_RF64;
  if (wavLike && IsPlainSamples(format) && blockAlign >= 0 && bitWidth > 0 && bitWidth % 8 == 0 &&
      blockAlign != channels * bitWidth / 8) {
    found.contradiction = "its header gives " + std::to_string(bitWidth) + "-bit samples for " +
                          std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") +
                          " in frames of " + std::to_string(blockAlign) + " bytes (" +
                          std::to_string(channels * bitWidth / 8) + " needed)";
  }
  return found;
}

}  // namespace trieq_cli
