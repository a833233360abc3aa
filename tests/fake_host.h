// A recording host for runs of _StartFilter: it serves an input stream,
// records every call the library makes with its arguments, and can be told to
// answer read or write with other counts, to refuse the k-th alloc, to sweep
// with a given function, to look at each callback as it starts, and to reach
// the entry by another path. Uses only the public header, so the same code
// drives the shared library, the static one and the Windows DLL.
//
// Its callbacks do no floating-point arithmetic (samples are copied as bytes,
// the default sweep answer is a constant), so that under a host's unusual
// floating-point settings they neither trap nor raise a flag.
#ifndef TRIEQ_TESTS_FAKE_HOST_H
#define TRIEQ_TESTS_FAKE_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "trieq/filter_job.h"

namespace trieq_test {

// The frequency for the block starting at a position.
using SweepRule = std::function<double(int32_t position)>;

// A floating-point result as wide as the register it comes back in: on
// 32-bit x86 that is x87 st(0), with 64 significant bits, whatever type the
// host's code gives it (float, double and long double all come back there
// under the same convention); elsewhere a double in xmm0.
#if defined(__i386__)
using WideAnswer = long double;
#else
using WideAnswer = double;
#endif
using WideSweepRule = std::function<WideAnswer(int32_t position)>;

// How the entry is called: directly, or through some other path to it.
using StartFilterCaller = void (*)(const FilterJob* job);
inline void CallDirectly(const FilterJob* job) { _StartFilter(job); }

// The three bands of a record; a gain of 0 leaves a band off.
struct Bands {
  float lowShelfFreq = 0.0f;
  int32_t lowShelfGain = 0;
  float highShelfFreq = 0.0f;
  int32_t highShelfGain = 0;
  float peakFreq = 0.0f;
  int32_t peakGain = 0;
  int32_t peakQ = 2;
};

inline void SetBands(FilterJob& job, const Bands& b) {
  job.lowShelfFreq = b.lowShelfFreq;
  job.lowShelfGain = b.lowShelfGain;
  job.highShelfFreq = b.highShelfFreq;
  job.highShelfGain = b.highShelfGain;
  job.peakFreq = b.peakFreq;
  job.peakGain = b.peakGain;
  job.peakQ = b.peakQ;
}

// Every band on, each doing something audible: the low shelf at 300 Hz, the
// high shelf at 6000 Hz, the peak at 1500 Hz with q 3; by default at +6, -6
// and +9 dB. Every suite's runs with all bands on start from this.
inline Bands EveryBand(int32_t lowShelfGain = 6, int32_t highShelfGain = -6,
                       int32_t peakGain = 9) {
  return Bands{300.0f, lowShelfGain, 6000.0f, highShelfGain, 1500.0f, peakGain, 3};
}
inline void SetEveryBand(FilterJob& job) { SetBands(job, EveryBand()); }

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

  // The same with the given sample rate and bands.
  FilterJob Job(int16_t channels, int32_t totalFrames, uint32_t sampleRate, const Bands& bands) {
    FilterJob job = Job(channels, totalFrames);
    job.sampleRate = sampleRate;
    SetBands(job, bands);
    return job;
  }

  // Sets the record's sweep callback to this host's, which answers `sweep`.
  static void Sweeps(FilterJob& job) { job.sweepFrequency = &Sweep; }
  // Sets it to one that answers `wideSweep` in the full width of the return
  // register: on 32-bit x86, a function returning long double in the
  // record's calling convention.
  static void SweepsWide(FilterJob& job) {
    job.sweepFrequency = reinterpret_cast<FilterSweepFn>(reinterpret_cast<void (*)()>(&WideSweep));
  }

  // Runs the job with this host serving it, the entry reached through `call`;
  // `job` may be null.
  void Run(const FilterJob* job, StartFilterCaller call = CallDirectly) {
    channels_ = job != nullptr && (job->channels == 1 || job->channels == 2) ? job->channels : 1;
    current_ = this;
    call(job);
    current_ = nullptr;
  }
  void Run(const FilterJob& job, StartFilterCaller call = CallDirectly) { Run(&job, call); }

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
  SweepRule sweep = [](int32_t) { return 1000.0; };
  // The same for SweepsWide.
  WideSweepRule wideSweep = [](int32_t) { return WideAnswer{1000}; };
  // Called first thing in every callback, before the host does anything of
  // its own; null: nothing.
  std::function<void()> atEveryCallback;

  // --- What the host saw ------------------------------------------------------
  std::vector<HostCall> calls;
  // Every frame handed to write, interleaved, in order.
  std::vector<float> output;
  // The whole block buffer, as many frames as the last read asked for, as it
  // stood when the last write came.
  std::vector<float> lastBlockAtWrite;

  // The count argument (see HostCall) of every call of one kind, in order.
  std::vector<int32_t> Counts(CallKind kind) const {
    std::vector<int32_t> counts;
    for (const HostCall& c : calls) {
      if (c.kind == kind) counts.push_back(c.count);
    }
    return counts;
  }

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
    FakeHost& h = Entered();
    ++h.allocCalls_;
    void* p = nullptr;
    if (h.allocCalls_ != h.failAllocCall && byteCount > 0) {
      p = std::malloc(static_cast<size_t>(byteCount));
      // Memory as a host would hand it out: not cleared.
      if (p != nullptr) std::memset(p, 0xA5, static_cast<size_t>(byteCount));
      if (p != nullptr) h.held_.push_back(p);
    }
    h.Note(CallKind::kAlloc, nullptr, byteCount, p);
    return p;
  }

  static void TRIEQ_CALL Free(void* buffer) {
    FakeHost& h = Entered();
    h.Note(CallKind::kFree, nullptr, 0, buffer);
    for (size_t i = 0; i < h.held_.size(); ++i) {
      if (h.held_[i] == buffer) {
        std::free(buffer);
        h.held_.erase(h.held_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }

  static void TRIEQ_CALL Progress(void* context, float fraction) {
    FakeHost& h = Entered();
    HostCall c{CallKind::kProgress};
    c.context = context;
    std::memcpy(&c.fraction, &fraction, sizeof fraction);
    h.calls.push_back(c);
  }

  static int32_t TRIEQ_CALL Read(void* context, float* buffer, int32_t frameCount) {
    FakeHost& h = Entered();
    h.Note(CallKind::kRead, context, frameCount, buffer);
    const int32_t n = InBlock(frameCount);
    // Byte copies, and zeros (all bits clear) past the end.
    const size_t first = static_cast<size_t>(h.framesRead_) * static_cast<size_t>(h.channels_);
    const size_t wanted = static_cast<size_t>(n) * static_cast<size_t>(h.channels_);
    const size_t left = first < h.input.size() ? h.input.size() - first : 0;
    const size_t copied = wanted < left ? wanted : left;
    if (copied > 0) std::memcpy(buffer, h.input.data() + first, copied * sizeof(float));
    if (wanted > copied) std::memset(buffer + copied, 0, (wanted - copied) * sizeof(float));
    h.framesRead_ += n;
    h.lastReadFrames_ = n;
    const int b = h.readBlocks_++;
    return h.readResult ? h.readResult(b, frameCount) : frameCount;
  }

  static int32_t TRIEQ_CALL Write(void* context, float* buffer, int32_t frameCount) {
    FakeHost& h = Entered();
    h.Note(CallKind::kWrite, context, frameCount, buffer);
    const int32_t n = InBlock(frameCount);
    AppendBytes(h.output, buffer, static_cast<size_t>(n) * static_cast<size_t>(h.channels_));
    h.lastBlockAtWrite.clear();
    AppendBytes(h.lastBlockAtWrite, buffer,
                static_cast<size_t>(h.lastReadFrames_) * static_cast<size_t>(h.channels_));
    const int b = h.writeBlocks_++;
    return h.writeResult ? h.writeResult(b, frameCount) : frameCount;
  }

  static double TRIEQ_CALL Sweep(void* context, int32_t position) {
    FakeHost& h = Entered();
    h.Note(CallKind::kSweep, context, position, nullptr);
    return h.sweep(position);
  }

  static WideAnswer TRIEQ_CALL WideSweep(void* context, int32_t position) {
    FakeHost& h = Entered();
    h.Note(CallKind::kSweep, context, position, nullptr);
    return h.wideSweep(position);
  }

  // Appends `count` floats to `to` as bytes.
  static void AppendBytes(std::vector<float>& to, const float* from, size_t count) {
    const size_t at = to.size();
    to.resize(at + count);
    if (count > 0) std::memcpy(to.data() + at, from, count * sizeof(float));
  }

  // The host of the run in progress, once atEveryCallback has seen the
  // callback start.
  static FakeHost& Entered() {
    FakeHost& h = *current_;
    if (h.atEveryCallback) h.atEveryCallback();
    return h;
  }

  void Note(CallKind kind, void* context, int32_t count, void* pointer) {
    HostCall c{kind};
    c.context = context;
    c.count = count;
    c.pointer = pointer;
    calls.push_back(c);
  }

  // The frames of the block buffer a count of frames covers.
  static int32_t InBlock(int32_t frameCount) {
    return frameCount < 0 ? 0 : (frameCount > kBlockFrames ? kBlockFrames : frameCount);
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

// Deterministic test signals, made from integers only so that every build
// makes the same bits. Lcg::Next gives 32 pseudo-random bits.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  // Uniform in [-amplitude, amplitude) for amplitude = 2^-shift, exactly.
  float Noise(int shift) {
    const int32_t r = static_cast<int32_t>(Next()) >> 8;  // 24 signed bits
    const uint32_t scale = (127u - 23u - static_cast<uint32_t>(shift)) << 23;
    return static_cast<float>(r) * FromBits(scale);
  }
  // A subnormal float of random sign and magnitude, never zero.
  float Subnormal() {
    const uint32_t r = Next();
    return FromBits((r & 0x80000000u) | ((r >> 9) % 0x007FFFFFu + 1u));
  }
};

// Deterministic noise, uniform in [-1, 1), from a 32-bit linear congruence.
inline std::vector<float> Noise(size_t count, uint32_t seed) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  return v;
}

// How many samples differ in their bits; all of them when the lengths differ.
inline size_t DifferingSamples(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += FloatBits(a[i]) != FloatBits(b[i]);
  return n;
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

// --- Whole runs -----------------------------------------------------------------

// A sweep answering hz[k] at its k-th call (from 0), cycling through hz.
inline SweepRule SweepTable(std::vector<double> hz) {
  size_t call = 0;
  return [hz = std::move(hz), call](int32_t) mutable { return hz[call++ % hz.size()]; };
}

// The library's output for the whole of `input` (interleaved), the record
// with the given rate and bands, swept by `sweep` unless it is null, served
// by a fresh host and reached through `call`.
inline std::vector<float> LibraryOutput(const std::vector<float>& input, int16_t channels,
                                        uint32_t sampleRate, const Bands& bands,
                                        const SweepRule& sweep = nullptr,
                                        StartFilterCaller call = CallDirectly) {
  FakeHost host;
  host.input = input;
  FilterJob job = host.Job(channels, static_cast<int32_t>(input.size() / static_cast<size_t>(channels)),
                           sampleRate, bands);
  if (sweep) {
    host.sweep = sweep;
    FakeHost::Sweeps(job);
  }
  host.Run(job, call);
  return std::move(host.output);
}

}  // namespace trieq_test

#endif
