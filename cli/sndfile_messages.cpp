#include "sndfile_messages.h"

#include <sndfile.h>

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
