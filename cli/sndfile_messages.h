// libsndfile's failures in the program's own words: its texts are written for
// its developers ("Unspecified internal error.", "... bug in libsndfile"), so
// none is shown as it comes.
#ifndef TRIEQ_CLI_SNDFILE_MESSAGES_H
#define TRIEQ_CLI_SNDFILE_MESSAGES_H

#include <string>
#include <string_view>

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

}  // namespace trieq_cli

#endif
