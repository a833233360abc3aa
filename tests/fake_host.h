// A recording host for runs of _StartFilter: it serves an input stream,
// records every call the library makes with its arguments, and can be told to
// answer read or write with other counts, to refuse the k-th alloc and to
// sweep with a given function. Uses only the public header, so the same code
// drives the shared library, the static one and the Windows DLL.
#ifndef TRIEQ_TESTS_FAKE_HOST_H
#define TRIEQ_TESTS_FAKE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter_job.h"

namespace trieq_test {

constexpr int32_t kBlockFrames = 4096;

enum class CallKind { kAlloc, kFree, kProgress, kRead, kWrite, kSweep };

// One call the library made, with its arguments as received.
struct HostCall {
  CallKind kind;
  void* context = nullptr;  // progress, read, write, sweep
  int32_t count = 0;        // alloc: bytes; read, write: frames; sweep: position
  float fraction = 0.0f;    // progress
  void* pointer = nullptr;  // alloc: what it returned; free, read, write: the buffer
};

class FakeHost {
 public:
  FakeHost() = default;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;
  // Gives back whatever the library failed to free, so a faulty run leaks
  // nothing into the next test.
  ~FakeHost() {
    for (void* p : held_) std::free(p);
  }

  // A record served by this host: every band off, no sweep, 44100 Hz.
  FilterJob Job(int16_t channels, int32_t totalFrames) {
    FilterJob job;
    std::memset(&job, 0, sizeof job);
    job.alloc = &Alloc;
    job.free = &Free;
    job.progress = &Progress;
    job.read = &Read;
    job.write = &Write;
    job.sweepFrequency = nullptr;
    job.totalFrames = totalFrames;
    job.channels = channels;
    job.sampleRate = 44100;
    job.highShelfFreq = 1000.0f;
    job.lowShelfFreq = 1000.0f;
    job.peakFreq = 1000.0f;
    job.peakQ = 2;
    job.context = this;
    return job;
  }

  // Sets the record's sweep callback to this host's, which answers `sweep`.
  static void Sweeps(FilterJob& job) { job.sweepFrequency = &Sweep; }

  // Runs the job with this host serving it; `job` may be null.
  void Run(const FilterJob* job) {
    channels_ = job != nullptr && (job->channels == 1 || job->channels == 2) ? job->channels : 1;
    current_ = this;
    _StartFilter(job);
    current_ = nullptr;
  }
  void Run(const FilterJob& job) { Run(&job); }

  // --- What the host serves and how it answers ------------------------------
  // Interleaved input; read fills every frame asked from here (zeros past the
  // end), whatever count it then returns.
  std::vector<float> input;
  // Result of read for block b (from 0) asked for n frames; null: n.
  std::function<int32_t(int b, int32_t n)> readResult;
  // Result of write for block b handed n frames; null: n.
  std::function<int32_t(int b, int32_t n)> writeResult;
  // alloc returns null on this call (counted from 1); 0: never.
  int failAllocCall = 0;
  // The sweep's answer for the block starting at position.
  std::function<double(int32_t position)> sweep = [](int32_t) { return 1000.0; };

  // --- What the host saw ------------------------------------------------------
  std::vector<HostCall> calls;
  // Every frame handed to write, interleaved, in order.
  std::vector<float> output;
  // The whole block buffer, as many frames as the last read asked for, as it
  // stood when the last write came.
  std::vector<float> lastBlockAtWrite;

  // The calls as text, one line each: "alloc 16384", "alloc 32768 null",
  // "free #k" (the buffer of the k-th alloc, from 0), "read 4096",
  // "progress <fraction %.17g>", "sweep 4096", "write 1808". A context other
  // than this host's, or a read/write buffer other than the block buffer, is
  // marked on the line.
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    std::vector<void*> allocated;
    for (const HostCall& c : calls) {
      char line[96];
      switch (c.kind) {
        case CallKind::kAlloc:
          std::snprintf(line, sizeof line, "alloc %ld%s", static_cast<long>(c.count),
                        c.pointer == nullptr ? " null" : "");
          allocated.push_back(c.pointer);
          break;
        case CallKind::kFree: {
          long index = -1;
          for (size_t i = 0; i < allocated.size(); ++i) {
            if (allocated[i] == c.pointer && c.pointer != nullptr) index = static_cast<long>(i);
          }
          if (c.pointer == nullptr) {
            std::snprintf(line, sizeof line, "free null");
          } else if (index < 0) {
            std::snprintf(line, sizeof line, "free (not from alloc)");
          } else {
            std::snprintf(line, sizeof line, "free #%ld", index);
          }
          break;
        }
        case CallKind::kProgress:
          std::snprintf(line, sizeof line, "progress %.17g", static_cast<double>(c.fraction));
          break;
        case CallKind::kRead:
          std::snprintf(line, sizeof line, "read %ld", static_cast<long>(c.count));
          break;
        case CallKind::kWrite:
          std::snprintf(line, sizeof line, "write %ld", static_cast<long>(c.count));
          break;
        case CallKind::kSweep:
          std::snprintf(line, sizeof line, "sweep %ld", static_cast<long>(c.count));
          break;
      }
      std::string text = line;
      if (c.kind != CallKind::kAlloc && c.kind != CallKind::kFree && c.context != this) {
        text += " (foreign context)";
      }
      if ((c.kind == CallKind::kRead || c.kind == CallKind::kWrite) &&
          (allocated.empty() || c.pointer != allocated[0])) {
        text += " (not the block buffer)";
      }
      lines.push_back(text);
    }
    return lines;
  }

 private:
  // The host of the run in progress; alloc and free get no context.
  static inline FakeHost* current_ = nullptr;

  static void* TRIEQ_CALL Alloc(int32_t byteCount) {
    FakeHost& h = *current_;
    ++h.allocCalls_;
    void* p = nullptr;
    if (h.allocCalls_ != h.failAllocCall && byteCount > 0) {
      p = std::malloc(static_cast<size_t>(byteCount));
      // Memory as a host would hand it out: not cleared.
      if (p != nullptr) std::memset(p, 0xA5, static_cast<size_t>(byteCount));
      if (p != nullptr) h.held_.push_back(p);
    }
    HostCall c{CallKind::kAlloc};
    c.count = byteCount;
    c.pointer = p;
    h.calls.push_back(c);
    return p;
  }

  static void TRIEQ_CALL Free(void* buffer) {
    FakeHost& h = *current_;
    HostCall c{CallKind::kFree};
    c.pointer = buffer;
    h.calls.push_back(c);
    for (size_t i = 0; i < h.held_.size(); ++i) {
      if (h.held_[i] == buffer) {
        std::free(buffer);
        h.held_.erase(h.held_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }

  static void TRIEQ_CALL Progress(void* context, float fraction) {
    FakeHost& h = *current_;
    HostCall c{CallKind::kProgress};
    c.context = context;
    c.fraction = fraction;
    h.calls.push_back(c);
  }

  static int32_t TRIEQ_CALL Read(void* context, float* buffer, int32_t frameCount) {
    FakeHost& h = *current_;
    HostCall c{CallKind::kRead};
    c.context = context;
    c.count = frameCount;
    c.pointer = buffer;
    h.calls.push_back(c);
    const int32_t n = frameCount < 0 ? 0 : (frameCount > kBlockFrames ? kBlockFrames : frameCount);
    const size_t first = static_cast<size_t>(h.framesRead_) * static_cast<size_t>(h.channels_);
    for (size_t i = 0; i < static_cast<size_t>(n) * static_cast<size_t>(h.channels_); ++i) {
      buffer[i] = first + i < h.input.size() ? h.input[first + i] : 0.0f;
    }
    h.framesRead_ += n;
    h.lastReadFrames_ = n;
    const int b = h.readBlocks_++;
    return h.readResult ? h.readResult(b, frameCount) : frameCount;
  }

  static int32_t TRIEQ_CALL Write(void* context, float* buffer, int32_t frameCount) {
    FakeHost& h = *current_;
    HostCall c{CallKind::kWrite};
    c.context = context;
    c.count = frameCount;
    c.pointer = buffer;
    h.calls.push_back(c);
    const int32_t n = frameCount < 0 ? 0 : (frameCount > kBlockFrames ? kBlockFrames : frameCount);
    h.output.insert(h.output.end(), buffer, buffer + static_cast<size_t>(n) * h.channels_);
    h.lastBlockAtWrite.assign(buffer, buffer + static_cast<size_t>(h.lastReadFrames_) * h.channels_);
    const int b = h.writeBlocks_++;
    return h.writeResult ? h.writeResult(b, frameCount) : frameCount;
  }

  static double TRIEQ_CALL Sweep(void* context, int32_t position) {
    FakeHost& h = *current_;
    HostCall c{CallKind::kSweep};
    c.context = context;
    c.count = position;
    h.calls.push_back(c);
    return h.sweep(position);
  }

  int16_t channels_ = 1;
  int allocCalls_ = 0;
  int readBlocks_ = 0;
  int writeBlocks_ = 0;
  int32_t framesRead_ = 0;
  int32_t lastReadFrames_ = 0;
  std::vector<void*> held_;  // buffers handed out and not yet freed; owned
};

// --- Signals and comparisons ---------------------------------------------------

inline uint32_t FloatBits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Deterministic noise, uniform in [-1, 1), from a 32-bit linear congruence.
inline std::vector<float> Noise(size_t count, uint32_t seed) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  return v;
}

// Equal bit for bit; on failure names the first differing sample.
inline ::testing::AssertionResult SameBits(const std::vector<float>& actual,
                                           const std::vector<float>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " samples, expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (FloatBits(actual[i]) != FloatBits(expected[i])) {
      char text[128];
      std::snprintf(text, sizeof text, "sample %lu: 0x%08lx (%.9g), expected 0x%08lx (%.9g)",
                    static_cast<unsigned long>(i),
                    static_cast<unsigned long>(FloatBits(actual[i])), actual[i],
                    static_cast<unsigned long>(FloatBits(expected[i])), expected[i]);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

// One channel of an interleaved stream.
inline std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int c) {
  std::vector<float> v;
  for (size_t i = static_cast<size_t>(c); i < interleaved.size(); i += static_cast<size_t>(channels)) {
    v.push_back(interleaved[i]);
  }
  return v;
}

inline std::vector<float> Interleave(const std::vector<float>& first, const std::vector<float>& second) {
  std::vector<float> v;
  for (size_t i = 0; i < first.size(); ++i) {
    v.push_back(first[i]);
    v.push_back(second[i]);
  }
  return v;
}

}  // namespace trieq_test

#endif
