// libsndfile's failures in the program's own words: its texts are written for
// its developers ("Unspecified internal error.", "... bug in libsndfile"), so
// none is shown as it comes.
#ifndef TRIEQ_CLI_SNDFILE_MESSAGES_H
#define TRIEQ_CLI_SNDFILE_MESSAGES_H

#include <string>

namespace trieq_cli {

// Why sf_open failed on a file to read, from sf_error(nullptr) and
// sf_strerror(nullptr).
std::string OpenFailureReason(int code, const std::string& text);

// A libsndfile message made fit to show: without its "Error : " prefix and
// final full stop; "" for the ones that say nothing about the file.
std::string CleanLibraryMessage(const std::string& text);

}  // namespace trieq_cli

#endif
