// libsndfile's log of a file it opened (SFC_GET_LOG_INFO), read for what it
// says of the file's health: the lengths its header claims, fields that
// contradict each other, damage that the decoder met. The lines are matched
// as libsndfile 1.2 writes them; cli/tests/files/logs holds real ones.
#ifndef TRIEQ_CLI_SNDFILE_LOG_H
#define TRIEQ_CLI_SNDFILE_LOG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trieq_cli {

// Lengths in bytes from here up are the placeholders that writers which
// cannot seek back put in for "unknown" (0xFFFFFFFF, 0x7FFFF000, ...).
constexpr int64_t kPlaceholderLength = 0x7FFF0000;

// What the log of an opened file says.
struct LogFindings {
  // The frames the header claims when it claims more than `frames`; -1: no
  // more (or no count at all). A length field of a placeholder claims none.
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
  // The first decoding error logged, as LoggedDecodingError gives it.
  std::string decodingError;
};

// Reads the log of a file of `format` (SF_INFO.format) whose libsndfile
// length is `frames` of `channels`, each `bytesPerFrame` long (0: a coded
// format, whose claims are then scaled from the data that is there).
LogFindings ReadSndfileLog(std::string_view log, int format, int64_t frames, int channels,
                           int bytesPerFrame);

// The first decoding error that libsndfile logged (an "ERROR : ..." line),
// in plain words; "" when it logged none. Allocates nothing: it is the check
// after every read.
std::string_view LoggedDecodingError(std::string_view log);

}  // namespace trieq_cli

#endif
