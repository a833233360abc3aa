#include "files/fd_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace trieq_cli {

namespace {

constexpr size_t kSinkBufferBytes = size_t{1} << 20;

FdSink& SinkOf(void* user) { return *static_cast<FdSink*>(user); }

// All of it or a failure: a short write is retried until the system says why.
bool WriteAll(FdSink& sink, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(sink.fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (sink.error == 0) sink.error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

sf_count_t SinkLength(void* user) {
  FdSink& sink = SinkOf(user);
  if (!FlushSink(sink)) return -1;
  struct stat s;
  if (fstat(sink.fd, &s) != 0) return -1;
  return s.st_size;
}

sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
  FdSink& sink = SinkOf(user);
  if (!FlushSink(sink)) return -1;
  const off_t at = lseek(sink.fd, offset, whence);
  if (at < 0 && sink.error == 0) sink.error = errno;
  return at;
}

sf_count_t SinkTell(void* user) {
  FdSink& sink = SinkOf(user);
  const off_t at = lseek(sink.fd, 0, SEEK_CUR);
  return at < 0 ? at : at + static_cast<off_t>(sink.pending);
}

sf_count_t SinkRead(void* ptr, sf_count_t count, void* user) {
  FdSink& sink = SinkOf(user);
  if (!FlushSink(sink)) return 0;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = read(sink.fd, static_cast<char*>(ptr) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Collected in the buffer; a write at least as large as the buffer goes
// straight through once the buffer is empty. Never throws: libsndfile's C
// code is between this and the caller.
sf_count_t SinkWrite(const void* ptr, sf_count_t count, void* user) {
  FdSink& sink = SinkOf(user);
  if (sink.error != 0 || count < 0) return 0;
  const char* bytes = static_cast<const char*>(ptr);
  size_t left = static_cast<size_t>(count);
  if (sink.buffer == nullptr && !sink.unbuffered) {
    sink.buffer.reset(new (std::nothrow) char[kSinkBufferBytes]);
    sink.unbuffered = sink.buffer == nullptr;
  }
  const size_t capacity = sink.buffer != nullptr ? kSinkBufferBytes : 0;
  while (left > 0) {
    if (sink.pending == 0 && left >= capacity) {
      if (!WriteAll(sink, bytes, left)) return 0;
      break;
    }
    const size_t room = capacity - sink.pending;
    const size_t n = left < room ? left : room;
    std::memcpy(sink.buffer.get() + sink.pending, bytes, n);
    sink.pending += n;
    bytes += n;
    left -= n;
    if (sink.pending == capacity && !FlushSink(sink)) return 0;
  }
  return count;
}

}  // namespace

SF_VIRTUAL_IO FdSinkIo() { return SF_VIRTUAL_IO{SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell}; }

bool FlushSink(FdSink& sink) {
  if (sink.error != 0) return false;
  const size_t pending = sink.pending;
  sink.pending = 0;
  return pending == 0 || WriteAll(sink, sink.buffer.get(), pending);
}

}  // namespace trieq_cli
