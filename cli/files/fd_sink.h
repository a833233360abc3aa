// libsndfile's file calls over a descriptor of ours, keeping the system's
// first failure: some of libsndfile's encoders (MP3) drop a failed write and
// report success, so their own results cannot be trusted to show a full disk.
#ifndef TRIEQ_CLI_FD_SINK_H
#define TRIEQ_CLI_FD_SINK_H

#include <sndfile.h>

#include <cstddef>
#include <memory>

namespace trieq_cli {

struct FdSink {
  int fd = -1;    // not owned
  int error = 0;  // errno of the first failed write or seek; 0: none
  // What was written but not yet handed to the system, the first `pending`
  // bytes of `buffer`, made on the first write. libsndfile writes a block
  // at a time, and each write call costs the system more than the copy into
  // one large buffer does. Handed over by FlushSink, and before any seek,
  // read or length query. Without memory for the buffer (it stays null)
  // every write goes straight to the system.
  std::unique_ptr<char[]> buffer;
  size_t pending = 0;
  bool unbuffered = false;  // the buffer could not be made; not tried again
};

// The calls for sf_open_virtual, whose user data is an FdSink. A write
// writes all it is given or fails; after a failure nothing more is written.
SF_VIRTUAL_IO FdSinkIo();

// Hands what the sink holds to the system; false (and sink.error set) when
// that or an earlier write failed. Call it after the last write, before the
// descriptor is synced or closed.
bool FlushSink(FdSink& sink);

}  // namespace trieq_cli

#endif
