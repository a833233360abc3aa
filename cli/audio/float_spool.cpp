#include "audio/float_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/temp_files.h"

namespace trieq_cli {

FloatSpool::FloatSpool(const std::string& what, int channels, LevelMeter& meter)
    : what_(what), channels_(channels), meter_(meter), io_(FdSinkIo()) {
  sink_.fd = CreateAnonymousTemp(what);
}

FloatSpool::~FloatSpool() {
  if (sink_.fd >= 0) close(sink_.fd);
}

int64_t FloatSpool::Write(const float* buffer, int64_t frameCount) {
  if (sink_.error != 0) return 0;
  meter_.Add(buffer, frameCount);
  const sf_count_t bytes =
      static_cast<sf_count_t>(frameCount) * channels_ * static_cast<sf_count_t>(sizeof(float));
  if (io_.write(buffer, bytes, &sink_) != bytes) return 0;
  return frameCount;
}

// Names the temporary file: a full or failing TMPDIR is not OUT's fault.
std::string FloatSpool::Error() const {
  const int error = sink_.error != 0 ? sink_.error : readError_;
  if (error == 0) return "";
  return std::string(std::strerror(error)) +
         " (the temporary file of the equalised stream, in TMPDIR or /tmp)";
}

bool FloatSpool::Rewind() {
  if (!FlushSink(sink_)) return false;
  return io_.seek(0, SEEK_SET, &sink_) == 0 && sink_.error == 0;
}

int64_t FloatSpool::Read(float* buffer, int64_t frameCount) {
  const size_t frameBytes = static_cast<size_t>(channels_) * sizeof(float);
  char* at = reinterpret_cast<char*>(buffer);
  const size_t want = static_cast<size_t>(frameCount) * frameBytes;
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(sink_.fd, at + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError_ = errno;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got / frameBytes);
}

}  // namespace trieq_cli
