// Where the equaliser's output goes during a run: the output file, or a
// spool that keeps it for a second pass.
#ifndef TRIEQ_CLI_SAMPLE_SINK_H
#define TRIEQ_CLI_SAMPLE_SINK_H

#include <cstdint>
#include <string>

namespace trieq_cli {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Takes frameCount interleaved frames; returns the frames taken, 0 once
  // writing has failed.
  virtual int64_t Write(const float* buffer, int64_t frameCount) = 0;
  // Why writing failed, in plain words; "" while it has not.
  virtual std::string Error() const = 0;

};

}  // namespace trieq_cli

#endif
