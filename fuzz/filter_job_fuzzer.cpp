// libFuzzer harness for _StartFilter. From the fuzz bytes it builds a record
// with every field raw and a host that answers from a script, and it checks
// the host contract on every call the library makes:
//
//   - the calls come in the documented order (alloc, then read, progress,
//     sweep when set, write per block, then free), with the documented sizes,
//     counts, positions, buffer and context, and none after a stop;
//   - every buffer is freed exactly once, in the order obtained, never null;
//   - write is handed exactly the frames read delivered, never more;
//   - progress is finite, in [0, 1), and the documented quotient;
//   - the host's floating-point settings are in force in every callback and
//     again after the call returns;
//   - with no band on, write gets exactly the bits read delivered;
//   - the record is not written, the library's own objects are all released,
//     and it allocates nothing once the first block is read;
//   - when alloc or the library's own memory fails, no block is read.
//
// Input layout (all little-endian; missing bytes read as zero), in the order
// LLVMFuzzerTestOneInput reads it (fuzz/make_seeds writes the same):
//   a header with the record's fields, then the host's settings;
//   then per block: read answer, write answer, sample kind and seed, sweep
//   answer (with 4 more bytes for a raw read or write result).
// The host ends every run by a short read after at most kMaxBlocks blocks, so
// any totalFrames stays cheap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trieq/filter_job.h"
#include "fuzz_input.h"
#include "host_fp.h"

const char* const trieq_fuzz::kChecked = "host contract";

namespace {

using trieq_test::HostFp;

// On 32-bit x86 a sweep's answer comes back on the x87 stack, under the
// host's control word; on x86-64 it comes back in an SSE register.
#if defined(__i386__)
constexpr bool kAnswerOnX87Stack = true;
#else
constexpr bool kAnswerOnX87Stack = false;
#endif
constexpr int kMaxBlocks = 4;
constexpr int kMaxCalls = 3 + kMaxBlocks * 4 + 3 + 8;  // room for calls the contract forbids

// --- The library heap -------------------------------------------------------------
// The library takes its objects from the non-throwing operator new. While
// armed, these replacements count those allocations, refuse the chosen one and
// keep track of what is live. Every form is replaced so that all share malloc.
struct LibraryHeap {
  bool armed = false;
  int count = 0;
  int failAt = 0;  // refuse this allocation (from 1); 0: none
  int refused = 0;
  int live = 0;
};
LibraryHeap heap;

void* HeapNew(std::size_t size) noexcept {
  if (heap.armed) {
    ++heap.count;
    if (heap.count == heap.failAt) {
      ++heap.refused;
      return nullptr;
    }
  }
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr && heap.armed) ++heap.live;
  return p;
}

void HeapDelete(void* p) noexcept {
  if (p != nullptr && heap.armed) --heap.live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = HeapNew(n);
  if (p == nullptr) std::abort();  // nothing here may throw; only the nothrow form may fail
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return HeapNew(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return HeapNew(n); }
void operator delete(void* p) noexcept { HeapDelete(p); }
void operator delete[](void* p) noexcept { HeapDelete(p); }
void operator delete(void* p, std::size_t) noexcept { HeapDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { HeapDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { HeapDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { HeapDelete(p); }

namespace {

// --- The fuzz bytes ----------------------------------------------------------------

using trieq_fuzz::Bytes;

// A gain or sharpness: mostly near the accepted range, else any int32.
int32_t Setting(Bytes& in) {
  const uint8_t mode = in.U8();
  const int32_t raw = in.I32();
  if (mode < 200) return static_cast<int32_t>(static_cast<uint32_t>(raw) % 61u) - 30;
  return raw;
}

// Float bit patterns a host may hand over.
constexpr uint32_t kOddSamples[] = {
    0x7FC00000u, 0xFFC00000u, 0x7FA00000u, 0x7F800001u,  // quiet and signalling NaNs
    0x7F800000u, 0xFF800000u,                            // infinities
    0x7F7FFFFFu, 0xFF7FFFFFu,                            // FLT_MAX, -FLT_MAX
    0x00000001u, 0x807FFFFFu, 0x00400000u,               // subnormals
    0x00000000u, 0x80000000u, 0x3F800000u, 0x00800000u,  // zeros, 1, FLT_MIN
};

// Sweep answers a host may give, as double bit patterns.
constexpr uint64_t kOddAnswers[] = {
    0x7FF8000000000000ull, 0xFFF8000000000000ull,  // quiet NaNs
    0x7FF0000000000001ull,                         // signalling NaN
    0x7FF0000000000000ull, 0xFFF0000000000000ull,  // infinities
    0x7FEFFFFFFFFFFFFFull,                         // DBL_MAX
    0x47EFFFFFF0000000ull,                         // just above FLT_MAX: rounds to float inf
    0x0000000000000001ull, 0x8000000000000000ull,  // subnormal, -0
    0xC08F400000000000ull,                         // -1000
    0x3FF0000000000000ull,                         // 1
    0x40D5888000000000ull,                         // 22050
    0x4415AF1D78B58C40ull,                         // 1e20
};

// --- The host -----------------------------------------------------------------------

enum class Kind : uint8_t { kAlloc, kFree, kRead, kProgress, kSweep, kWrite };

struct BlockScript {
  uint8_t readMode, writeMode, sampleMode;
  uint32_t sampleSeed;
  uint8_t sweepMode;
  uint64_t sweepBits;
};

struct Host {
  // Settings from the header.
  FilterJob job{};
  int failAllocAt = 0;  // alloc returns null on this call (from 1); 0: never
  HostFp fp;            // in force when _StartFilter is called
  uint16_t x87Traps = 0;
  int maxBlocks = 1;
  Bytes* script = nullptr;

  // What the host has seen.
  bool inRun = false;
  Kind last = Kind::kAlloc;
  int calls = 0;
  int allocs = 0;
  void* buffers[3] = {};
  int frees = 0;
  int blocks = 0;      // reads so far
  int32_t done = 0;    // frames done before the current block
  int32_t asked = 0;   // n of the current block
  int32_t delivered = 0;
  bool stopped = false;        // a read or write answered a count other than asked
  bool writeEndsRun = false;   // the current block's write was already answered oddly
  bool noBand = false;
  int heapAtFirstRead = -1;
  uint32_t fractionBits[kMaxBlocks + 2] = {};
  int32_t fractionDone[kMaxBlocks + 2] = {};
  int fractions = 0;
  BlockScript block{};
  uint32_t readCopy[2 * kBlockFrames];  // what read delivered, as bits
};

Host* host = nullptr;

// Every callback starts here: the host's settings must be in force, the call
// must come inside the run and there must be room for it.
Host& Enter(Kind kind) {
  Host& h = *host;
  CHECK(h.inRun);
  CHECK(++h.calls <= kMaxCalls, h.calls);
  const HostFp now = trieq_test::ReadHostFp();
  CHECK(now.mxcsr == h.fp.mxcsr, static_cast<long>(now.mxcsr), static_cast<long>(h.fp.mxcsr));
  CHECK(now.x87Control == h.fp.x87Control, now.x87Control, h.fp.x87Control);
  // Nothing comes after the frees have begun but more frees.
  CHECK(h.frees == 0 || kind == Kind::kFree, static_cast<long>(kind));
  return h;
}

void* TRIEQ_CALL Alloc(int32_t bytes) {
  Host& h = Enter(Kind::kAlloc);
  CHECK(h.blocks == 0 && h.last == Kind::kAlloc, h.blocks);
  CHECK(h.allocs < 3, h.allocs);
  // Once an alloc failed, no further one is asked for.
  CHECK(h.allocs == 0 || h.buffers[h.allocs - 1] != nullptr, h.allocs);
  const int32_t expected = h.allocs == 0 ? h.job.channels * kBlockFrames * 4 : kBlockFrames * 8;
  CHECK(bytes == expected, bytes, expected);
  const int call = ++h.allocs;
  void* p = call == h.failAllocAt ? nullptr : std::malloc(static_cast<size_t>(bytes));
  if (p != nullptr) std::memset(p, 0xA5, static_cast<size_t>(bytes));
  h.buffers[call - 1] = p;
  h.last = Kind::kAlloc;
  return p;
}

void TRIEQ_CALL Free(void* buffer) {
  Host& h = Enter(Kind::kFree);
  CHECK(buffer != nullptr);
  // In the order obtained, each once.
  CHECK(h.frees < h.allocs && buffer == h.buffers[h.frees], h.frees, h.allocs);
  // The block in progress, if any, was finished with its write.
  CHECK(h.last != Kind::kRead && h.last != Kind::kProgress && h.last != Kind::kSweep,
        static_cast<long>(h.last));
  std::free(buffer);
  h.buffers[h.frees++] = nullptr;
  h.last = Kind::kFree;
}

// A block's samples, as bits: noise, odd values strewn into noise, or the fuzz
// bytes themselves.
void FillBlock(Host& h, float* buffer, int32_t frames) {
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(h.job.channels);
  uint32_t seed = h.block.sampleSeed;
  const uint8_t mode = h.block.sampleMode % 4;
  Bytes& in = *h.script;
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Uniform noise in about [-0.5, 0.5), made from its bits: sign, an
    // exponent from 2^-9 to 2^-2, a random mantissa.
    uint32_t bits = (seed & 0x80000000u) | ((118u + ((seed >> 24) & 7u)) << 23) | (seed & 0x7FFFFFu);
    if (mode == 1 && (seed >> 16) % 97u == 0) {
      bits = kOddSamples[(seed >> 8) % (sizeof kOddSamples / sizeof kOddSamples[0])];
    } else if (mode == 2 && (seed >> 16) % 13u == 0) {
      bits = kOddSamples[(seed >> 8) % (sizeof kOddSamples / sizeof kOddSamples[0])];
    } else if (mode == 3 && in.Left() >= 4) {
      std::memcpy(&bits, in.Here() + (i * 4) % (in.Left() - in.Left() % 4), 4);
    }
    std::memcpy(buffer + i, &bits, 4);
    h.readCopy[i] = bits;
  }
}

int32_t Answer(uint8_t mode, int32_t n, Bytes& in) {
  if (mode < 200) return n;
  switch (mode % 8) {
    case 0: return n - 1;
    case 1: return 0;
    case 2: return -1;
    case 3: return n + 1;
    case 4: return INT32_MIN;
    case 5: return INT32_MAX;
    case 6: return n / 2;
    default: return in.I32();
  }
}

int32_t TRIEQ_CALL Read(void* context, float* buffer, int32_t frames) {
  Host& h = Enter(Kind::kRead);
  CHECK(context == h.job.context);
  CHECK(!h.stopped, h.blocks);
  CHECK(h.allocs == 3 && h.buffers[2] != nullptr && h.buffers[0] != nullptr);
  CHECK(heap.refused == 0, heap.refused);  // the library had all it needed
  CHECK(h.last == Kind::kAlloc || h.last == Kind::kWrite, static_cast<long>(h.last));
  CHECK(buffer == h.buffers[0]);
  const int32_t remaining = h.job.totalFrames - h.done;
  CHECK(remaining > 0, remaining);
  const int32_t n = remaining < kBlockFrames ? remaining : kBlockFrames;
  CHECK(frames == n, frames, n);
  if (h.blocks == 0) h.heapAtFirstRead = heap.count;

  Bytes& in = *h.script;
  h.block.readMode = in.U8();
  h.block.writeMode = in.U8();
  h.block.sampleMode = in.U8();
  h.block.sampleSeed = in.U32();
  h.block.sweepMode = in.U8();
  h.block.sweepBits = in.U64();
  ++h.blocks;
  h.asked = n;
  FillBlock(h, buffer, n);
  int32_t result = Answer(h.block.readMode, n, in);
  // The host's own budget: the last block it serves is a short one.
  if (h.blocks == h.maxBlocks && result == n && n < remaining) result = n - 1;
  h.delivered = result < 0 ? 0 : (result < n ? result : n);
  if (result != n) h.stopped = true;
  h.writeEndsRun = false;
  h.last = Kind::kRead;
  return result;
}

void TRIEQ_CALL Progress(void* context, float fraction) {
  Host& h = Enter(Kind::kProgress);
  CHECK(context == h.job.context);
  CHECK(h.last == Kind::kRead, static_cast<long>(h.last));
  uint32_t bits;
  std::memcpy(&bits, &fraction, sizeof bits);
  // Finite and in [0, 1), as bits: no arithmetic under the host's settings.
  CHECK(bits < 0x3F800000u, static_cast<long>(bits));
  h.fractionBits[h.fractions] = bits;
  h.fractionDone[h.fractions] = h.done;
  ++h.fractions;
  h.last = Kind::kProgress;
}

double TRIEQ_CALL Sweep(void* context, int32_t position) {
  Host& h = Enter(Kind::kSweep);
  CHECK(context == h.job.context);
  CHECK(h.job.sweepFrequency != nullptr);
  CHECK(h.last == Kind::kProgress, static_cast<long>(h.last));
  CHECK(position == h.done, position, h.done);
  uint64_t bits = h.block.sweepBits;
  const uint8_t mode = h.block.sweepMode;
  if (mode < 128) {
    // A frequency from 0 to about 2^18 Hz, from the answer's own bits.
    bits = 0x3FF0000000000000ull + (bits & 0x0012FFFFFFFFFFFFull);
  } else if (mode < 192) {
    bits = kOddAnswers[mode % (sizeof kOddAnswers / sizeof kOddAnswers[0])];
  }
  // On 32-bit x86 the answer comes back through the x87 stack, under the
  // host's own control word: a host that unmasks invalid-operation,
  // denormal or underflow traps does not hand out a signalling NaN or a
  // subnormal, which would trap in its own return.
  const bool nan = (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
                   (bits & 0x000FFFFFFFFFFFFFull) != 0;
  const bool subnormal = (bits & 0x7FF0000000000000ull) == 0 && (bits & 0x000FFFFFFFFFFFFFull) != 0;
  if (nan && (h.x87Traps & trieq_test::kX87MaskInvalid)) bits |= 0x0008000000000000ull;
  if (subnormal && (h.x87Traps & (trieq_test::kX87MaskDenormal | trieq_test::kX87MaskUnderflow))) {
    bits = 0x0010000000000000ull;  // DBL_MIN
  }
  h.last = Kind::kSweep;
  double answer;
  std::memcpy(&answer, &bits, sizeof answer);
  return answer;
}

int32_t TRIEQ_CALL Write(void* context, float* buffer, int32_t frames) {
  Host& h = Enter(Kind::kWrite);
  CHECK(context == h.job.context);
  const bool sweepDone = h.job.sweepFrequency == nullptr ? h.last == Kind::kProgress
                                                          : h.last == Kind::kSweep;
  CHECK(sweepDone, static_cast<long>(h.last));
  CHECK(buffer == h.buffers[0]);
  // Exactly the frames read delivered: never more, never a negative count.
  CHECK(frames == h.delivered, frames, h.delivered);
  if (h.noBand) {
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(h.job.channels);
    CHECK(std::memcmp(buffer, h.readCopy, count * 4) == 0, frames);
  }
  const int32_t result = Answer(h.block.writeMode, frames, *h.script);
  if (result != frames) h.stopped = true;
  h.done += h.asked;
  h.last = Kind::kWrite;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Host* state = new Host();
  Host& h = *state;

  // The record, every field raw.
  FilterJob& job = h.job;
  std::memset(&job, 0, sizeof job);
  const uint8_t flags = in.U8();
  job.alloc = &Alloc;
  job.free = &Free;
  job.progress = &Progress;
  job.read = &Read;
  job.write = &Write;
  job.sweepFrequency = (flags & 1) ? &Sweep : nullptr;
  const uint32_t frames = in.U32();
  // Mostly a stream of a few blocks; otherwise any value at all.
  job.totalFrames = (flags & 2) ? static_cast<int32_t>(frames)
                                : static_cast<int32_t>(frames % (kMaxBlocks * kBlockFrames + 2));
  const uint16_t channels = in.U16();
  job.channels = (flags & 4) ? static_cast<int16_t>(channels) : static_cast<int16_t>(1 + (channels & 1));
  job.reserved = static_cast<int16_t>(in.U16());
  job.sampleRate = in.U32();
  job.highShelfFreq = in.F32();
  job.highShelfGain = Setting(in);
  job.lowShelfFreq = in.F32();
  job.lowShelfGain = Setting(in);
  job.peakFreq = in.F32();
  job.peakGain = Setting(in);
  job.peakQ = Setting(in);
  job.context = &h;

  // The host.
  h.failAllocAt = in.U8() % 8;  // 1 to 3 fail that call; else none
  heap = LibraryHeap();
  heap.failAt = in.U8() % 16;   // beyond the library's count: none
  h.maxBlocks = 1 + in.U8() % kMaxBlocks;
  const uint16_t mxcsr = in.U16();
  const uint16_t x87 = in.U16();
  const uint8_t fpMode = in.U8();
  // MXCSR: the control bits (rounding, FTZ, DAZ, exception masks), flags
  // clear; x87: precision, rounding and masks. Most runs keep the defaults.
  uint32_t hostMxcsr = trieq_test::kMxcsrDefault;
  uint16_t hostX87 = trieq_test::kX87Default;
  if (fpMode >= 96) hostMxcsr = mxcsr & 0xFFC0u;
  if (fpMode >= 160) {
    hostX87 = static_cast<uint16_t>((x87 & 0x0F3Fu) | trieq_test::kX87Reserved);
    // Precision control 01 is reserved: take single precision instead.
    if ((hostX87 & 0x0300u) == 0x0100u) hostX87 = static_cast<uint16_t>(hostX87 & ~0x0300u);
  }
  h.fp = trieq_test::MakeHostFp(hostMxcsr, hostX87);
  h.x87Traps = kAnswerOnX87Stack ? static_cast<uint16_t>(~hostX87 & 0x3Fu) : 0;
  h.noBand = job.lowShelfGain == 0 && job.highShelfGain == 0 && job.peakGain == 0;
  h.script = &in;

  FilterJob before;
  std::memcpy(&before, &job, sizeof job);
  const bool servable = (job.channels == 1 || job.channels == 2) && job.totalFrames >= 0;

  const HostFp outside = trieq_test::ReadHostFp();
  host = &h;
  h.inRun = true;
  trieq_test::WriteHostFp(h.fp);
  heap.armed = true;
  _StartFilter(&job);
  heap.armed = false;
  const HostFp after = trieq_test::ReadHostFp();
  trieq_test::WriteHostFp(outside);
  h.inRun = false;
  host = nullptr;

  // The host's settings came back as it left them.
  CHECK(after.mxcsr == h.fp.mxcsr, static_cast<long>(after.mxcsr), static_cast<long>(h.fp.mxcsr));
  CHECK(after.x87Control == h.fp.x87Control, after.x87Control, h.fp.x87Control);
  CHECK(std::memcmp(&before, &job, sizeof job) == 0);
  CHECK(heap.live == 0, heap.live);
  if (h.heapAtFirstRead >= 0) CHECK(heap.count == h.heapAtFirstRead, heap.count, h.heapAtFirstRead);

  if (!servable) {
    CHECK(h.calls == 0, h.calls);
  } else {
    // Every buffer obtained went back.
    int obtained = 0;
    while (obtained < h.allocs && (obtained + 1) != h.failAllocAt) ++obtained;
    CHECK(h.allocs == (h.failAllocAt >= 1 && h.failAllocAt <= 3 ? h.failAllocAt : 3), h.allocs);
    CHECK(h.frees == obtained, h.frees, obtained);
    const bool shouldStream = h.allocs == 3 && obtained == 3 && heap.refused == 0;
    if (!shouldStream) CHECK(h.blocks == 0, h.blocks);
    // A run that streamed ended at the stream's end or right after a stop.
    if (shouldStream && job.totalFrames > 0) {
      CHECK(h.blocks > 0);
      CHECK(h.stopped || h.done == job.totalFrames, h.done, job.totalFrames);
      CHECK(h.last == Kind::kFree);
    }
    // Each fraction is frames done over totalFrames, rounded to float, and
    // the largest float below 1 where that rounds to 1.
    for (int k = 0; k < h.fractions; ++k) {
      float expected = static_cast<float>(static_cast<double>(h.fractionDone[k]) /
                                          static_cast<double>(job.totalFrames));
      if (expected >= 1.0f) expected = 0x1.fffffep-1f;
      uint32_t bits;
      std::memcpy(&bits, &expected, sizeof bits);
      CHECK(bits == h.fractionBits[k], static_cast<long>(h.fractionBits[k]), static_cast<long>(bits));
    }
  }
  for (void* p : h.buffers) std::free(p);  // none when the contract held
  delete state;
  return 0;
}
