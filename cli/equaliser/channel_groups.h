// Streams of more than two channels through the library, which takes one or
// two: the channels run as stereo pairs (1-2, 3-4, ...) and, for an odd
// count, a mono last channel, each its own job with the same bands, sweep
// and length. Each job's output is what the same channels would give split
// into a file of their own and run alone, bit for bit: a job's samples never
// meet another's.
//
// The jobs run at once, one thread each (the first on the caller's), in
// lockstep over one interleaved stream: every block is read from `io` once,
// for all channels, when the last job asks for it, and written once, when
// the last job has handed its channels back. The cost: a thread per pair,
// two blocks of all channels, and two waits per block for the slowest job.
#ifndef TRIEQ_CLI_CHANNEL_GROUPS_H
#define TRIEQ_CLI_CHANNEL_GROUPS_H

#include <cstdint>
#include <vector>

#include "base/settings.h"
#include "equaliser/equaliser_host.h"

namespace trieq_cli {

// A job's channels: `count` (1 or 2) from `first`, counted from 0.
struct ChannelGroup {
  int first = 0;
  int count = 0;
};

// The pairs and the mono remainder of `channels`, in order.
std::vector<ChannelGroup> ChannelGroups(int channels);

// As RunEqualiser, for any number of channels from 1; one or two run as one
// job, as RunEqualiser runs them. Returns false when the library had no
// memory for one of the jobs (the others then stop at their next block).
// Throws RunError when a thread cannot be started, before anything is read.
bool RunByChannelGroups(const EqSettings& eq, uint32_t sampleRate, int channels,
                        int32_t totalFrames, StreamIo& io);

}  // namespace trieq_cli

#endif
