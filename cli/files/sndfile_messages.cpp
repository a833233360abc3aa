#include "files/sndfile_messages.h"

#include <sndfile.h>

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

}  // namespace trieq_cli
