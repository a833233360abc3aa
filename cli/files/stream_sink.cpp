#include "files/stream_sink.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace trieq_cli {

namespace {

StreamSink& SinkOf(void* user) { return *static_cast<StreamSink*>(user); }

// All of it to the destination, through an unbuffered FdSink: each block
// leaves as it is written.
bool SendAll(StreamSink& sink, const char* bytes, size_t count) {
  if (count == 0) return sink.out.error == 0;
  const sf_count_t n = static_cast<sf_count_t>(count);
  if (FdSinkIo().write(bytes, n, &sink.out) != n) return false;
  sink.sent += n;
  return true;
}

sf_count_t StreamLength(void* user) {
  const StreamSink& sink = SinkOf(user);
  if (!sink.sealed) return static_cast<sf_count_t>(sink.held.size());
  return sink.position > sink.sent ? sink.position : sink.sent;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user) {
  StreamSink& sink = SinkOf(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = sink.position;
  if (whence == SEEK_END) base = StreamLength(user);
  if (base + offset < 0) return -1;
  sink.position = base + offset;
  return sink.position;
}

sf_count_t StreamTell(void* user) { return SinkOf(user).position; }

sf_count_t StreamRead(void* ptr, sf_count_t count, void* user) {
  StreamSink& sink = SinkOf(user);
  const int64_t size = static_cast<int64_t>(sink.held.size());
  if (sink.sealed || count <= 0 || sink.position >= size) return 0;
  const sf_count_t n = count < size - sink.position ? count : size - sink.position;
  std::memcpy(ptr, sink.held.data() + sink.position, static_cast<size_t>(n));
  sink.position += n;
  return n;
}

sf_count_t StreamWrite(const void* ptr, sf_count_t count, void* user) {
  StreamSink& sink = SinkOf(user);
  if (sink.out.error != 0 || count < 0) return 0;
  const char* bytes = static_cast<const char*>(ptr);
  if (sink.closing) return count;
  // Headers are written from their start; the audio follows them. Raw audio
  // has no header: its first write, at 0, is audio.
  if (!sink.sealed && sink.audio && (sink.position > 0 || sink.held.empty()) &&
      !SealStream(sink)) {
    return 0;
  }
  if (!sink.sealed) {
    const size_t end = static_cast<size_t>(sink.position + count);
    try {
      if (sink.held.size() < end) sink.held.resize(end);
    } catch (const std::bad_alloc&) {
      sink.out.error = ENOMEM;
      return 0;
    }
    std::memcpy(sink.held.data() + sink.position, bytes, static_cast<size_t>(count));
    sink.position += count;
    return count;
  }
  // Only the bytes that follow what has gone out can go out; anything else
  // would rewrite what the reader already has.
  if (sink.position == sink.sent && !SendAll(sink, bytes, static_cast<size_t>(count))) return 0;
  sink.position += count;
  return count;
}

void PutUnknown(std::vector<char>& header, size_t at) {
  if (header.size() >= at + 4) std::memset(header.data() + at, 0xFF, 4);
}

}  // namespace

SF_VIRTUAL_IO StreamSinkIo() {
  return SF_VIRTUAL_IO{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
}

bool SealStream(StreamSink& sink) {
  if (sink.sealed) return sink.out.error == 0;
  sink.sealed = true;
  if (sink.out.error != 0) return false;
  // The audio starts where libsndfile stands: what lies past it is left from
  // an earlier, longer header; a gap before it is zeros.
  try {
    sink.held.resize(static_cast<size_t>(sink.position));
  } catch (const std::bad_alloc&) {
    sink.out.error = ENOMEM;
    return false;
  }
  PatchUnknownLength(sink.held);
  return SendAll(sink, sink.held.data(), sink.held.size());
}

void PatchUnknownLength(std::vector<char>& header) {
  const auto is = [&](size_t at, const char* id) {
    return header.size() >= at + 4 && std::memcmp(header.data() + at, id, 4) == 0;
  };
  if (is(0, ".snd")) {
    PutUnknown(header, 8);  // data size
    return;
  }
  if (!is(0, "RIFF") || !is(8, "WAVE")) return;
  PutUnknown(header, 4);  // RIFF size
  // The chunks after "WAVE", each an id, a little-endian size and its
  // bytes, padded to an even length, up to "data".
  for (size_t at = 12; header.size() >= at + 8;) {
    if (is(at, "data")) {
      PutUnknown(header, at + 4);
      return;
    }
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(header[at + 4 + i])); };
    const size_t size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    at += 8 + size + (size & 1);
  }
}

}  // namespace trieq_cli
