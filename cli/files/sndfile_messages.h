// libsndfile's failures in the program's own words: its texts are written for
// its developers ("Unspecified internal error.", "... bug in libsndfile"), so
// none is shown as it comes.
#ifndef TRIEQ_CLI_SNDFILE_MESSAGES_H
#define TRIEQ_CLI_SNDFILE_MESSAGES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trieq_cli {

// Why sf_open failed on a file to read, from sf_error(nullptr) and
// sf_strerror(nullptr).
std::string OpenFailureReason(int code, const std::string& text);

// A libsndfile message made fit to show: without its "Error : " prefix and
// final full stop; "" for the ones that say nothing about the file.
std::string CleanLibraryMessage(const std::string& text);

// The first decoding error that libsndfile logged for a file ("ERROR : ..."
// lines of its log), in plain words; "" when it logged none.
std::string LoggedDecodingError(std::string_view log);

// How many frames the header of a file claims beyond the `frames` that
// libsndfile found, from its log's "N (should be M)" lines; 0 when it claims
// no more, or when the length is one of the markers that streaming writers
// put in for "unknown" (0xFFFFFFFF, 0x7FFFF000, ...). `bytesPerFrame` 0: not
// known, and the claim is scaled from the data that is there.
int64_t FramesMissingFromHeader(const std::string& log, int64_t frames, int bytesPerFrame);

// What libsndfile's log of an opened file says of the header's health.
struct HeaderFindings {
  // The frames the header claims when it claims more than `frames`; -1: no
  // more (or no count at all).
  int64_t claimedFrames = -1;
  // The frames there are when the header claims `frames` but the file holds
  // fewer (libsndfile then pads what is missing); -1: all are there.
  int64_t presentFrames = -1;
  // The log says the file is cut short without saying how much is missing.
  bool truncated = false;
  // Fields of the header that contradict each other so that the audio cannot
  // be trusted, in words; "" when none do.
  std::string contradiction;
  // Inconsistencies that leave the audio as it is, in words, one a line.
  std::vector<std::string> warnings;
};

// Reads the log of an opened file of `format` (SF_INFO.format) whose
// libsndfile length is `frames` of `channels`, each `bytesPerFrame` long (0:
// a coded format).
HeaderFindings ReadHeaderLog(const std::string& log, int format, int64_t frames, int channels,
                             int bytesPerFrame);

}  // namespace trieq_cli

#endif
