// libsndfile's file calls over a destination that cannot seek (a pipe, a
// FIFO, a device), for formats whose header can say "length unknown": what
// libsndfile writes before the audio (the header, rewritten from its start
// as often as it likes, the last time in the first audio write) is held;
// the first write after `audio` is set that does not start at 0 is the
// audio, and the header, as libsndfile last wrote it, goes out before it;
// from there the audio goes out as each block is written; and what
// libsndfile writes when it closes the file (the header again, with the real
// sizes, and any trailing chunks) goes nowhere, since the reader has long
// had the header and reads the audio to its end.
#ifndef TRIEQ_CLI_STREAM_SINK_H
#define TRIEQ_CLI_STREAM_SINK_H

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "files/fd_sink.h"

namespace trieq_cli {

struct StreamSink {
  StreamSink() { out.unbuffered = true; }
  // Where the bytes go, as they come (fd not owned), and the system's
  // first failure (out.error).
  FdSink out;
  std::vector<char> held;  // what comes before the audio, until it is sent
  bool audio = false;      // the audio has started: set before its first write
  bool sealed = false;     // `held` has been sent: from here on, writes go out
  bool closing = false;    // every write from here on is dropped
  int64_t position = 0;    // where libsndfile believes it is
  int64_t sent = 0;        // bytes handed to the system
};

// The calls for sf_open_virtual, whose user data is a StreamSink. Never
// throw: libsndfile's C code is between them and the caller.
SF_VIRTUAL_IO StreamSinkIo();

// Sends what is held up to where libsndfile stands, its sizes made unknown
// (PatchUnknownLength), and lets the audio through; false (sink.out.error set)
// when the system refused it. Done by the first write of the audio; called
// for a stream that ends with no audio.
bool SealStream(StreamSink& sink);

// In a WAV (RIFF) or AU header, the sizes that count the whole file and the
// audio set to the value these formats use for "unknown", 0xFFFFFFFF, which
// readers take as "to the end of the stream". Raw audio has no header.
void PatchUnknownLength(std::vector<char>& header);

}  // namespace trieq_cli

#endif
