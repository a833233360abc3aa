// Runs of _StartFilter against the library's own parts, linked statically:
// a run gives, bit for bit, what its equalisers give on the whole signal (and,
// while sweeping, what they give block by block with history kept); and a run
// whose own memory runs out still hands every host buffer back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "design/band_design.h"
#include "engine/channel_eq.h"
#include "fake_host.h"
#include "trieq/filter_job.h"
#include "same_bits.h"

// --- The library heap, counted --------------------------------------------------
// The library takes its objects through the non-throwing operator new. These
// replacements (static linking puts them under the library's code too) count
// those allocations while armed, refuse the k-th, and keep track of what is
// still live. The throwing forms and every delete are replaced alongside so
// all of them share malloc and free.
namespace {

struct LibraryHeap {
  bool armed = false;
  int count = 0;   // non-throwing allocations since armed
  int failAt = 0;  // refuse this one (from 1); 0: none
  static constexpr int kMaxLive = 64;
  void* live[kMaxLive] = {};
  int liveCount = 0;
};
LibraryHeap heap;

void* CountedNew(std::size_t size) noexcept {
  if (!heap.armed) return std::malloc(size != 0 ? size : 1);
  ++heap.count;
  if (heap.count == heap.failAt) return nullptr;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr && heap.liveCount < LibraryHeap::kMaxLive) heap.live[heap.liveCount++] = p;
  return p;
}

void CountedDelete(void* p) noexcept {
  for (int i = 0; i < heap.liveCount; ++i) {
    if (heap.live[i] == p) {
      heap.live[i] = heap.live[--heap.liveCount];
      break;
    }
  }
  std::free(p);
}

void* ThrowingNew(std::size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedNew(size); }
void* operator new(std::size_t size) { return ThrowingNew(size); }
void* operator new[](std::size_t size) { return ThrowingNew(size); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

namespace trieq_test {
namespace {

using trieq::ChannelEq;

// Every band on, at 48 kHz.
void EveryBandAt48k(FilterJob& job) {
  SetEveryBand(job);
  job.sampleRate = 48000;
}

// A sweep that moves every block: 500, 1100, 1700, ... Hz (not whole floats
// apart, so each block's designs differ).
double MovingSweep(int32_t position) { return 500.0 + 600.0 * (position / kBlockFrames) + 0.3; }

// The record's bands designed into an equaliser, in the order band control
// uses, at the record's frequencies or, when swept, at hz.
void Design(const FilterJob& job, ChannelEq& eq, const float* hz) {
  if (job.lowShelfGain != 0) eq.DesignLowShelf(job.lowShelfGain, hz ? *hz : job.lowShelfFreq);
  if (job.highShelfGain != 0) eq.DesignHighShelf(job.highShelfGain, hz ? *hz : job.highShelfFreq);
  if (job.peakGain != 0) eq.DesignPeak(job.peakGain, hz ? *hz : job.peakFreq, job.peakQ);
}

// The enabled sections over `count` doubles, low shelf, high shelf, peak.
void Cascade(const FilterJob& job, ChannelEq& eq, double* x, int32_t count) {
  if (job.lowShelfGain != 0) eq.LowShelf().Process(x, count);
  if (job.highShelfGain != 0) eq.HighShelf().Process(x, count);
  if (job.peakGain != 0) eq.Peak().Process(x, count);
}

enum class Reference { kWhole, kSweptKeepingHistory, kSweptRestarting };

// One channel filtered by the engine directly: widened, through the cascade,
// narrowed. kWhole: designed once, processed in one piece. Swept: re-designed
// at each block's frequency, either on one equaliser (history runs on) or on a
// new equaliser per block.
std::vector<float> EngineChannel(const FilterJob& job, const std::vector<float>& signal,
                                 Reference how) {
  std::vector<double> x(signal.begin(), signal.end());
  const int32_t frames = static_cast<int32_t>(x.size());
  ChannelEq* eq = ChannelEq::Create(static_cast<double>(job.sampleRate));
  EXPECT_NE(eq, nullptr);
  Design(job, *eq, nullptr);
  if (how == Reference::kWhole) {
    Cascade(job, *eq, x.data(), frames);
  } else {
    for (int32_t at = 0; at < frames; at += kBlockFrames) {
      const int32_t n = frames - at < kBlockFrames ? frames - at : kBlockFrames;
      if (how == Reference::kSweptRestarting) {
        ChannelEq::Destroy(eq);
        eq = ChannelEq::Create(static_cast<double>(job.sampleRate));
      }
      const float hz = static_cast<float>(MovingSweep(at));
      Design(job, *eq, &hz);
      Cascade(job, *eq, x.data() + at, n);
    }
  }
  ChannelEq::Destroy(eq);
  return std::vector<float>(x.begin(), x.end());
}

std::vector<float> EngineStream(const FilterJob& job, const std::vector<float>& input,
                                Reference how) {
  if (job.channels == 1) return EngineChannel(job, input, how);
  return Interleave(EngineChannel(job, Channel(input, 2, 0), how),
                    EngineChannel(job, Channel(input, 2, 1), how));
}

TEST(RunEngine, RunEqualsEngineOnTheWholeSignal) {
  const struct {
    const char* name;
    int16_t channels;
    int32_t frames;
    bool sweep;
    void (*settings)(FilterJob&);
  } cases[] = {
      {"mono", 1, 10000, false, EveryBandAt48k},
      {"stereo", 2, 10000, false, EveryBandAt48k},
      {"stereo, 4097 frames", 2, 4097, false, EveryBandAt48k},
      {"stereo, one band refused", 2, 10000, false, [](FilterJob& j) { EveryBandAt48k(j), j.peakQ = 0; }},
      {"mono, swept", 1, 10000, true, EveryBandAt48k},
      {"stereo, swept", 2, 13000, true, EveryBandAt48k},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.input = Noise(static_cast<size_t>(c.frames) * c.channels, 41);
    FilterJob job = host.Job(c.channels, c.frames);
    c.settings(job);
    if (c.sweep) {
      host.sweep = MovingSweep;
      FakeHost::Sweeps(job);
    }
    host.Run(job);
    if (!c.sweep) {
      EXPECT_TRUE(SameBits(host.output, EngineStream(job, host.input, Reference::kWhole)));
      continue;
    }
    const std::vector<float> kept = EngineStream(job, host.input, Reference::kSweptKeepingHistory);
    // The case tells the two apart: restarting at each block shows.
    ASSERT_FALSE(SameBits(EngineStream(job, host.input, Reference::kSweptRestarting), kept));
    EXPECT_TRUE(SameBits(host.output, kept));
  }
}

// --- The library's own memory running out -----------------------------------------

// Runs one job with the library heap armed; returns the host's trace.
std::vector<std::string> RunCounted(int16_t channels, int32_t frames, int failAt) {
  FakeHost host;
  host.input = Noise(static_cast<size_t>(frames) * channels, 43);
  FilterJob job = host.Job(channels, frames);
  EveryBandAt48k(job);
  host.sweep = MovingSweep;
  FakeHost::Sweeps(job);
  heap = LibraryHeap();
  heap.failAt = failAt;
  heap.armed = true;
  EXPECT_NO_THROW(host.Run(job));
  heap.armed = false;
  return host.Trace();
}

TEST(RunLibraryMemory, EveryRefusedAllocationEndsTheRunCleanly) {
  for (int16_t channels : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(channels == 2 ? "stereo" : "mono");
    // How many objects a run takes; the same with no block as with three
    // swept ones, since neither the loop nor the designs allocate.
    RunCounted(channels, 0, 0);
    const int perRunWithoutBlocks = heap.count;
    RunCounted(channels, 10000, 0);
    const int perRun = heap.count;
    ASSERT_GT(perRun, 0) << "the counting operator new does not reach the library";
    RecordProperty(channels == 2 ? "allocations_stereo" : "allocations_mono", perRun);
    EXPECT_EQ(perRun, perRunWithoutBlocks);
    EXPECT_EQ(heap.liveCount, 0);

    const std::string block = channels == 2 ? "alloc 32768" : "alloc 16384";
    const std::vector<std::string> noRead = {block,     "alloc 32768", "alloc 32768",
                                             "free #0", "free #1",     "free #2"};
    for (int k = 1; k <= perRun; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(perRun));
      EXPECT_EQ(RunCounted(channels, 10000, k), noRead);
      EXPECT_GE(heap.count, k);
      EXPECT_EQ(heap.liveCount, 0) << "library objects left behind";
    }
  }
}

}  // namespace
}  // namespace trieq_test
