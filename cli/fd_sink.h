// libsndfile's file calls over a descriptor of ours, keeping the system's
// first failure: some of libsndfile's encoders (MP3) drop a failed write and
// report success, so their own results cannot be trusted to show a full disk.
#ifndef TRIEQ_CLI_FD_SINK_H
#define TRIEQ_CLI_FD_SINK_H

#include <sndfile.h>

namespace trieq_cli {

struct FdSink {
  int fd = -1;    // not owned
  int error = 0;  // errno of the first failed write or seek; 0: none
};

// The calls for sf_open_virtual, whose user data is an FdSink. A write
// writes all it is given or fails; after a failure nothing more is written.
SF_VIRTUAL_IO FdSinkIo();

}  // namespace trieq_cli

#endif
