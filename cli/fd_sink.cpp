#include "fd_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trieq_cli {

namespace {

FdSink& SinkOf(void* user) { return *static_cast<FdSink*>(user); }

sf_count_t SinkLength(void* user) {
  struct stat s;
  if (fstat(SinkOf(user).fd, &s) != 0) return -1;
  return s.st_size;
}

sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
  FdSink& sink = SinkOf(user);
  const off_t at = lseek(sink.fd, offset, whence);
  if (at < 0 && sink.error == 0) sink.error = errno;
  return at;
}

sf_count_t SinkTell(void* user) { return lseek(SinkOf(user).fd, 0, SEEK_CUR); }

sf_count_t SinkRead(void* ptr, sf_count_t count, void* user) {
  FdSink& sink = SinkOf(user);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = read(sink.fd, static_cast<char*>(ptr) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// All of it or a failure: a short write is retried until the system says why.
sf_count_t SinkWrite(const void* ptr, sf_count_t count, void* user) {
  FdSink& sink = SinkOf(user);
  if (sink.error != 0) return 0;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n =
        write(sink.fd, static_cast<const char*>(ptr) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sink.error = errno;
      break;
    }
    done += n;
  }
  return done;
}

}  // namespace

SF_VIRTUAL_IO FdSinkIo() { return SF_VIRTUAL_IO{SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell}; }

}  // namespace trieq_cli
