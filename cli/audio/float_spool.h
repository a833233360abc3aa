// The equaliser's output kept, as the floats it gave, in an anonymous
// temporary file, for normalising: the first pass measures it as it comes,
// the second reads it back and writes it with the gain. Reading it back
// gives the very samples written, so that the result is the equalised
// stream times one gain, whether IN is a file or a pipe.
#ifndef TRIEQ_CLI_FLOAT_SPOOL_H
#define TRIEQ_CLI_FLOAT_SPOOL_H

#include <cstdint>
#include <string>

#include "audio/level_meter.h"
#include "audio/sample_sink.h"
#include "files/fd_sink.h"

namespace trieq_cli {

class FloatSpool : public SampleSink {
 public:
  // `what` names the output in messages. Throws RunError when the temporary
  // cannot be made.
  FloatSpool(const std::string& what, int channels, LevelMeter& meter);
  ~FloatSpool();
  FloatSpool(const FloatSpool&) = delete;
  FloatSpool& operator=(const FloatSpool&) = delete;

  // Measures the frames and keeps them.
  int64_t Write(const float* buffer, int64_t frameCount) override;
  std::string Error() const override;

  // After the last Write: back to the first frame. False when that or an
  // earlier write failed (Error says why).
  bool Rewind();
  // The next frames kept, up to frameCount; fewer at the end, -1 when
  // reading fails.
  int64_t Read(float* buffer, int64_t frameCount);
  int Channels() const { return channels_; }

 private:
  std::string what_;
  int channels_;
  LevelMeter& meter_;
  FdSink sink_;  // fd owned: closed by the destructor
  SF_VIRTUAL_IO io_;
  int readError_ = 0;
};

}  // namespace trieq_cli

#endif
