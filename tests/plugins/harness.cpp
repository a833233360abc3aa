#include "harness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <trieq/trieq_eq.h>

#if defined(__linux__)
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' run-time has it; GCC installs no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
#endif
#endif

namespace plugin_test {

using trieq_plugin::kParamCount;
using trieq_plugin::kParams;

#if defined(__linux__)
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_calls{0};
inline void Note() {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
void CountHeap(bool on) { g_counting.store(on); }
long HeapCalls() { return g_calls.load(); }
}  // namespace plugin_test

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; its hooks see every allocation.
namespace {
void OnAlloc(const volatile void*, size_t) { plugin_test::Note(); }
void OnFree(const volatile void* p) {
  if (p != nullptr) plugin_test::Note();
}
const int kHooked = __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree);
}  // namespace
#else
// The executable's allocator, which the plugin's calls resolve to: glibc's,
// counted.
extern "C" {
void* malloc(std::size_t n) { plugin_test::Note(); return __libc_malloc(n); }
void* calloc(std::size_t a, std::size_t b) { plugin_test::Note(); return __libc_calloc(a, b); }
void* realloc(void* p, std::size_t n) { plugin_test::Note(); return __libc_realloc(p, n); }
void free(void* p) { if (p != nullptr) plugin_test::Note(); __libc_free(p); }
void* aligned_alloc(std::size_t a, std::size_t n) { plugin_test::Note(); return __libc_memalign(a, n); }
void* memalign(std::size_t a, std::size_t n) { plugin_test::Note(); return __libc_memalign(a, n); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  plugin_test::Note();
  *out = __libc_memalign(a, n);
  return *out != nullptr ? 0 : 12;
}
}
#endif
namespace plugin_test {
#else
void CountHeap(bool) {}
long HeapCalls() { return -1; }
#endif

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kFrames = 20011;

int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("  %s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

std::vector<float> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  std::uint32_t s = seed;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(s)) * (0.5f / 2147483648.0f);
  }
  return v;
}

// The timeline: changes at odd frames, two on one frame, every band's gain
// set away from 0 and one switched off again.
std::vector<Event> Timeline() {
  using namespace trieq_plugin;
  return {{1, kLowGain, 6.0},        {1, kLowFreq, 150.0},     {37, kPeakGain, -9.0},
          {511, kPeakFreq, 2500.0},  {1023, kPeakSharpness, 7.0}, {2049, kHighGain, 4.5},
          {4097, kHighFreq, 5000.0}, {7777, kLowGain, -12.0},  {9999, kPeakFreq, 333.0},
          {12001, kHighGain, 0.0},   {15555, kLowFreq, 80.0},  {17777, kPeakGain, 11.25},
          {19999, kHighGain, -3.0}};
}

// The reference: trieq_eq on the interleaved stream, each change applied at
// its frame (or at the start of the block holding it) with its band's
// current values.
std::vector<float> Reference(const std::vector<float>& interleaved, int channels, const Plugin& p,
                             const std::vector<Event>& events, std::uint32_t block_start_of) {
  std::vector<float> out = interleaved;
  trieq_eq* eq = trieq_eq_create(kRate, channels);
  double v[kParamCount];
  for (int id = 0; id < kParamCount; ++id) v[id] = kParams[id].def;
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  std::size_t at = 0;
  for (const Event& e : events) {
    std::size_t t = e.frame;
    if (block_start_of > 0) t -= t % block_start_of;
    if (t > at) {
      trieq_eq_process(eq, out.data() + at * static_cast<std::size_t>(channels), t - at);
      at = t;
    }
    v[e.id] = p.Applied(e.id, e.value);
    if (e.id <= trieq_plugin::kLowGain) trieq_eq_set_low_shelf(eq, v[0], v[1]);
    else if (e.id <= trieq_plugin::kHighGain) trieq_eq_set_high_shelf(eq, v[2], v[3]);
    else trieq_eq_set_peak(eq, v[4], v[5], v[6]);
  }
  trieq_eq_process(eq, out.data() + at * static_cast<std::size_t>(channels), frames - at);
  trieq_eq_destroy(eq);
  return out;
}

// The plugin on the stream in blocks, the timeline's changes handed to the
// blocks that hold them; the result interleaved. heap: the heap calls the
// process calls made.
bool RunPlugin(Plugin& p, const std::vector<float>& interleaved, int channels, std::uint32_t block,
               const std::vector<Event>& events, std::vector<float>* result, long* heap) {
  const std::size_t ch = static_cast<std::size_t>(channels);
  const std::size_t frames = interleaved.size() / ch;
  std::vector<std::vector<float>> in(ch, std::vector<float>(block)), out(ch, std::vector<float>(block));
  std::vector<float*> inp(ch), outp(ch);
  for (std::size_t c = 0; c < ch; ++c) {
    inp[c] = in[c].data();
    outp[c] = out[c].data();
  }
  result->assign(interleaved.size(), 0.0f);
  std::vector<Event> local(events.size());
  std::size_t next = 0;
  const long before = HeapCalls();
  for (std::size_t at = 0; at < frames; at += block) {
    const std::uint32_t n = static_cast<std::uint32_t>(frames - at < block ? frames - at : block);
    for (std::size_t f = 0; f < n; ++f) {
      for (std::size_t c = 0; c < ch; ++c) in[c][f] = interleaved[(at + f) * ch + c];
    }
    std::size_t count = 0;
    while (next < events.size() && events[next].frame < at + n) {
      local[count] = events[next++];
      local[count].frame -= static_cast<std::uint32_t>(at);
      ++count;
    }
    CountHeap(true);
    const bool ok = p.Process(inp.data(), outp.data(), n, local.data(), count);
    CountHeap(false);
    if (!ok) return false;
    for (std::size_t f = 0; f < n; ++f) {
      for (std::size_t c = 0; c < ch; ++c) (*result)[(at + f) * ch + c] = out[c][f];
    }
  }
  *heap = HeapCalls() < 0 ? -1 : HeapCalls() - before;
  return true;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::size_t* first) {
  *first = 0;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      *first = i;
      return false;
    }
  }
  return true;
}

void CheckParams(Plugin& p) {
  std::printf("parameters\n");
  if (!p.Lists()) {
    std::printf("  (this host reads no description: not listed)\n");
    return;
  }
  ParamReport r[kParamCount];
  if (!p.Start(kRate, 2, 256) || !p.List(r)) {
    Check(false, "listed");
    return;
  }
  bool all = true;
  for (int id = 0; id < kParamCount; ++id) {
    std::printf("    %-22s %-3s %8g .. %-8g default %g\n", r[id].name.c_str(), r[id].unit.c_str(), r[id].min,
                r[id].max, r[id].def);
    all = all && r[id].unit == kParams[id].unit && r[id].min == kParams[id].min && r[id].max == kParams[id].max &&
          r[id].def == p.Applied(id, kParams[id].def) && r[id].def >= r[id].min && r[id].def <= r[id].max;
  }
  Check(all, "7 parameters with the units, ranges and defaults of the table");
  p.Stop();
}

void CheckPassThrough(Plugin& p) {
  std::printf("defaults\n");
  const std::vector<float> x = Noise(2 * 5000, 7);
  std::vector<float> y;
  long heap = 0;
  std::size_t first = 0;
  const long before = HeapCalls();
  CountHeap(true);
  const bool started = p.Start(kRate, 2, 256);
  CountHeap(false);
  if (before >= 0) Check(HeapCalls() > before, "the heap counter sees the plugin's activation allocate");
  const bool ok = started && RunPlugin(p, x, 2, 256, {}, &y, &heap);
  p.Stop();
  Check(ok && SameBits(x, y, &first), "the defaults pass the stream through bit for bit");
}

void CheckTimeline(Plugin& p) {
  std::printf("timeline against trieq_eq\n");
  const std::vector<Event> events = Timeline();
  for (int channels = 1; channels <= 2; ++channels) {
    const std::vector<float> x = Noise(kFrames * static_cast<std::size_t>(channels), 11u + static_cast<unsigned>(channels));
    for (std::uint32_t block : {1u, 64u, 256u, 1000u, 4096u}) {
      const std::vector<float> want = Reference(x, channels, p, events, p.ChangesAtBlockStart() ? block : 0);
      std::vector<float> got;
      long heap = 0;
      std::size_t first = 0;
      const bool ok = p.Start(kRate, channels, block) && RunPlugin(p, x, channels, block, events, &got, &heap);
      p.Stop();
      const bool same = ok && SameBits(want, got, &first);
      char what[160];
      std::snprintf(what, sizeof what, "%d channel(s), blocks of %4u: the same bits%s", channels, block,
                    same || !ok ? "" : " (first difference below)");
      Check(same, what);
      if (ok && !same) std::printf("    sample %zu: %.9g, want %.9g\n", first, double(got[first]), double(want[first]));
      if (heap >= 0) {
        std::snprintf(what, sizeof what, "%d channel(s), blocks of %4u: %ld heap calls in process", channels, block, heap);
        Check(heap == 0, what);
      }
    }
  }
}

// Where a change takes effect: the frame at which trieq_eq, changed there,
// gives the plugin's bits; for one change at frame 300 of 256-frame blocks.
void CheckOffset(Plugin& p) {
  std::printf("where a change lands\n");
  const std::vector<float> x = Noise(2 * 1024, 5);
  const std::vector<Event> one = {{300, trieq_plugin::kPeakGain, 12.0}};
  std::vector<float> got;
  long heap = 0;
  const bool ok = p.Start(kRate, 2, 256) && RunPlugin(p, x, 2, 256, one, &got, &heap);
  p.Stop();
  long found = -1;
  for (std::uint32_t t = 0; ok && t < 1024 && found < 0; ++t) {
    const std::vector<Event> at = {{t, trieq_plugin::kPeakGain, 12.0}};
    std::size_t first = 0;
    if (SameBits(Reference(x, 2, p, at, 0), got, &first)) found = t;
  }
  const long want = p.ChangesAtBlockStart() ? 256 : 300;
  char what[160];
  std::snprintf(what, sizeof what, "a change at frame 300 takes effect at frame %ld (offset %ld; %s)", found,
                found - 300, p.ChangesAtBlockStart() ? "the block's start" : "its own frame");
  Check(found == want, what);
}

void CheckLatency(Plugin& p) {
  std::printf("latency\n");
  std::vector<float> x(2 * 512, 0.0f);
  x[0] = x[1] = 1.0f;
  const std::vector<Event> on = {{0, trieq_plugin::kLowGain, 12.0}, {0, trieq_plugin::kPeakGain, -6.0}};
  std::vector<float> got;
  long heap = 0;
  const bool ok = p.Start(kRate, 2, 64) && RunPlugin(p, x, 2, 64, on, &got, &heap);
  const std::uint32_t reported = ok ? p.Latency() : 0xFFFFFFFFu;
  p.Stop();
  std::size_t delay = 0;
  while (ok && delay < 512 && got[2 * delay] == 0.0f) ++delay;
  char what[120];
  std::snprintf(what, sizeof what, "reported latency %u, measured delay of an impulse %zu", reported, delay);
  Check(ok && reported == 0 && delay == reported, what);
}

void CheckState(Plugin& p) {
  std::printf("state\n");
  const std::vector<Event> events = Timeline();
  const std::vector<float> x = Noise(2 * kFrames, 3);
  std::vector<float> got;
  long heap = 0;
  std::string saved;
  double before[kParamCount];
  bool ok = p.Start(kRate, 2, 1000) && RunPlugin(p, x, 2, 1000, events, &got, &heap) && p.SaveState(&saved) &&
            p.Values(before);
  p.Stop();
  double after[kParamCount] = {};
  ok = ok && p.Start(kRate, 2, 1000) && p.LoadState(saved) && p.Values(after);
  bool same = ok;
  for (int id = 0; same && id < kParamCount; ++id) same = std::memcmp(&before[id], &after[id], sizeof(double)) == 0;
  Check(same, "every parameter saved and restored bit for bit");
  // The restored instance against trieq_eq set to the saved values at frame 0.
  std::vector<Event> set;
  for (int id = 0; id < kParamCount; ++id) set.push_back({0, id, before[id]});
  std::vector<float> restored;
  ok = ok && RunPlugin(p, x, 2, 1000, {}, &restored, &heap);
  p.Stop();
  std::size_t first = 0;
  Check(ok && SameBits(Reference(x, 2, p, set, 0), restored, &first), "the restored instance sounds as saved");
  if (!p.UsesOwnState()) return;
  // A state as every build writes it (written on 64-bit Linux): the same text
  // loads everywhere.
  const std::string fixed =
      "trieq-plugin-state 1\nlow_freq=4054000000000000\nlow_gain=c028000000000000\n"
      "high_freq=40b3880000000000\nhigh_gain=c008000000000000\npeak_freq=4074d00000000000\n"
      "peak_gain=4026800000000000\npeak_q=401c000000000000\n";
  const double want[kParamCount] = {80.0, -12.0, 5000.0, -3.0, 333.0, 11.25, 7.0};
  ok = p.Start(kRate, 2, 64) && p.LoadState(fixed) && p.Values(after);
  std::string again;
  ok = ok && p.SaveState(&again);
  p.Stop();
  same = ok && again == fixed;
  for (int id = 0; same && id < kParamCount; ++id) same = after[id] == p.Applied(id, want[id]);
  Check(same, "the fixed state text loads to its values and saves as the same text");
  ok = p.Start(kRate, 2, 64) && !p.LoadState("trieq-plugin-state 1\nlow_freq=4054000000000000\n");
  p.Stop();
  Check(ok, "an incomplete state is refused");
}

// The state file: the plugin's state after the timeline, in stereo blocks of
// 1000 frames.
int SaveStateFile(Plugin& p, const char* path) {
  const std::vector<float> x = Noise(2 * kFrames, 3);
  std::vector<float> got;
  long heap = 0;
  std::string saved;
  const bool ok = p.Start(kRate, 2, 1000) && RunPlugin(p, x, 2, 1000, Timeline(), &got, &heap) && p.SaveState(&saved);
  p.Stop();
  std::FILE* f = ok ? std::fopen(path, "wb") : nullptr;
  const bool written = f != nullptr && std::fwrite(saved.data(), 1, saved.size(), f) == saved.size();
  if (f != nullptr && std::fclose(f) != 0) return 1;
  std::printf("%s: %s\n", path, written ? "state written" : "NOT written");
  return written ? 0 : 1;
}

// A state file (made by --save-state on any system) loaded into a fresh
// instance: the timeline's last values exactly, the same text saved again,
// and the instance sounding as trieq_eq set to those values.
int LoadStateFile(Plugin& p, const char* path) {
  std::printf("state from %s\n", path);
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buffer[1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  double want[kParamCount];
  for (int id = 0; id < kParamCount; ++id) want[id] = p.Applied(id, kParams[id].def);
  for (const Event& e : Timeline()) want[e.id] = p.Applied(e.id, e.value);
  double got[kParamCount] = {};
  std::string again;
  bool ok = !text.empty() && p.Start(kRate, 2, 1000) && p.LoadState(text) && p.Values(got) && p.SaveState(&again);
  bool same = ok;
  for (int id = 0; same && id < kParamCount; ++id) same = std::memcmp(&got[id], &want[id], sizeof(double)) == 0;
  Check(same, "loaded to the timeline's last values, bit for bit");
  Check(ok && again == text, "saved again as the same text");
  std::vector<Event> set;
  for (int id = 0; id < kParamCount; ++id) set.push_back({0, id, want[id]});
  const std::vector<float> x = Noise(2 * 5000, 21);
  std::vector<float> sound;
  long heap = 0;
  std::size_t first = 0;
  ok = ok && RunPlugin(p, x, 2, 1000, {}, &sound, &heap);
  p.Stop();
  Check(ok && SameBits(Reference(x, 2, p, set, 0), sound, &first), "the instance sounds as trieq_eq at those values");
  std::printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The plugin's process at 64 and 256 frames against trieq_eq_process on the
// same frames interleaved (what a host of the library hands it), mono and
// stereo, every band on. Both filter the same stream of 8192 frames (small
// enough to stay in the cache) block by block, the library's interleaved copy
// restored from the original outside the timing before each pass, so that
// each pass filters the original once: the library's time is that of its
// in-place call on real samples, the plugin's that of the host's separate
// input buffers to separate output buffers. 512 passes a round, the best of
// 7 rounds; after the last pass the two outputs must have the same bits.
void Speed(Plugin& p, const char* format) {
  constexpr std::uint32_t kStream = 8192;
  constexpr int kPasses = 512;
  const std::vector<Event> on = {{0, trieq_plugin::kLowGain, 6.0}, {0, trieq_plugin::kHighGain, -4.0},
                                 {0, trieq_plugin::kPeakGain, 3.0}};
  for (int ch = 1; ch <= 2; ++ch) {
    const std::size_t chs = static_cast<std::size_t>(ch);
    const std::vector<float> original = Noise(kStream * chs, 9);
    std::vector<float> work(original.size());
    std::vector<std::vector<float>> sep(chs, std::vector<float>(kStream)), res(chs, std::vector<float>(kStream));
    for (std::size_t c = 0; c < chs; ++c) {
      for (std::size_t f = 0; f < kStream; ++f) sep[c][f] = original[f * chs + c];
    }
    for (std::uint32_t block : {64u, 256u}) {
      trieq_eq* eq = trieq_eq_create(kRate, ch);
      trieq_eq_set_low_shelf(eq, 100.0, 6.0);
      trieq_eq_set_high_shelf(eq, 8000.0, -4.0);
      trieq_eq_set_peak(eq, 1000.0, 3.0, 2.0);
      p.Start(kRate, ch, block);
      float* in[2];
      float* out[2];
      for (std::size_t c = 0; c < chs; ++c) {
        in[c] = sep[c].data();
        out[c] = res[c].data();
      }
      // The settings, and one block of the stream through both.
      std::memcpy(work.data(), original.data(), work.size() * sizeof(float));
      trieq_eq_process(eq, work.data(), block);
      p.Process(in, out, block, on.data(), on.size());
      double best_lib = 1e30, best_plugin = 1e30;
      for (int round = 0; round < 7; ++round) {
        double lib = 0.0, plugin = 0.0;
        for (int pass = 0; pass < kPasses; ++pass) {
          std::memcpy(work.data(), original.data(), work.size() * sizeof(float));
          auto t0 = std::chrono::steady_clock::now();
          for (std::uint32_t at = 0; at < kStream; at += block) trieq_eq_process(eq, work.data() + at * chs, block);
          auto t1 = std::chrono::steady_clock::now();
          for (std::uint32_t at = 0; at < kStream; at += block) {
            for (std::size_t c = 0; c < chs; ++c) {
              in[c] = sep[c].data() + at;
              out[c] = res[c].data() + at;
            }
            p.Process(in, out, block, nullptr, 0);
          }
          auto t2 = std::chrono::steady_clock::now();
          lib += Seconds(t1 - t0);
          plugin += Seconds(t2 - t1);
        }
        best_lib = std::fmin(best_lib, lib);
        best_plugin = std::fmin(best_plugin, plugin);
      }
      p.Stop();
      trieq_eq_destroy(eq);
      bool same = true;
      for (std::size_t f = 0; same && f < kStream; ++f) {
        for (std::size_t c = 0; c < chs; ++c) same = same && std::memcmp(&work[f * chs + c], &res[c][f], sizeof(float)) == 0;
      }
      const double frames = double(kPasses) * kStream;
      std::printf("%s %s %4u frames: trieq_eq %.2f ns/frame, plugin %.2f ns/frame, ratio %.3f, %s\n", format,
                  ch == 1 ? "mono  " : "stereo", block, 1e9 * best_lib / frames, 1e9 * best_plugin / frames,
                  best_plugin / best_lib, same ? "same bits" : "DIFFERENT BITS");
    }
  }
}

}  // namespace

int Run(Plugin& p, const char* format, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--speed") == 0) {
      Speed(p, format);
      return 0;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--save-state") == 0) return SaveStateFile(p, argv[i + 1]);
    if (i + 1 < argc && std::strcmp(argv[i], "--load-state") == 0) return LoadStateFile(p, argv[i + 1]);
  }
  std::printf("%s plugin\n", format);
  CheckParams(p);
  CheckPassThrough(p);
  CheckTimeline(p);
  CheckOffset(p);
  CheckLatency(p);
  CheckState(p);
  if (HeapCalls() < 0) std::printf("heap calls: not counted on this build\n");
  std::printf("%s: %d failed\n", format, g_failures);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace plugin_test
