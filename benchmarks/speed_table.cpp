// Time per frame of the block loop, in one run, against the limit the
// recursion sets on this machine. Needs nothing but the library.
//
// For mono and stereo with one and three bands it measures
//   literal  the definition: per block, widen into double work buffers, run
//            each enabled section's IirSection::Process over its buffer in
//            turn, narrow back;
//   library  _StartFilter from the shared library, with a host whose read is
//            a memcpy and whose write does nothing;
//   limit    one dependent chain of the recursion's loop-carried operations
//            (multiply, two subtractions, narrow to float, widen back), the
//            time a frame cannot go below whatever the channels and bands;
// each the fastest of several repetitions, and prints the ratios
// library / limit and literal / library; and the library again with read
// copying one block over and over, from the cache: the difference is the
// host's memcpy streaming 30 s of audio from memory.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/channel_eq.h"
#include "host/filter_job.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 30 * kRate;  // 30 s
constexpr int32_t kBlock = 4096;
constexpr int kRepetitions = 9;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The bands of every configuration: bass +6 dB at 100 Hz, treble -4 dB at
// 8 kHz, a peak of +3 dB at 1 kHz with sharpness 2. One band is the peak.
struct Config {
  const char* name;
  int16_t channels;
  int bands;
};
const Config kConfigs[] = {
    {"mono, 1 band", 1, 1}, {"mono, 3 bands", 1, 3}, {"stereo, 1 band", 2, 1}, {"stereo, 3 bands", 2, 3}};

struct Source {
  std::vector<float> samples;  // interleaved, kFrames frames
  int channels = 1;
  size_t at = 0;
  // Nonzero: read copies from the first `loop` samples over and over (they
  // stay in the cache) instead of running through the whole stream.
  size_t loop = 0;
};

void* TRIEQ_CALL Alloc(int32_t bytes) { return std::malloc(static_cast<size_t>(bytes)); }
void TRIEQ_CALL Free(void* p) { std::free(p); }
void TRIEQ_CALL Progress(void*, float) {}
int32_t TRIEQ_CALL Read(void* context, float* buffer, int32_t frames) {
  Source* s = static_cast<Source*>(context);
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(s->channels);
  const size_t from = s->loop != 0 ? s->at % s->loop : s->at;
  std::memcpy(buffer, s->samples.data() + from, n * sizeof(float));
  s->at += n;
  return frames;
}
int32_t TRIEQ_CALL Write(void*, float*, int32_t frames) { return frames; }

FilterJob JobFor(const Config& c, Source& source) {
  FilterJob job{};
  job.alloc = Alloc;
  job.free = Free;
  job.progress = Progress;
  job.read = Read;
  job.write = Write;
  job.totalFrames = kFrames;
  job.channels = c.channels;
  job.sampleRate = kRate;
  job.lowShelfFreq = 100.0f;
  job.lowShelfGain = c.bands == 3 ? 6 : 0;
  job.highShelfFreq = 8000.0f;
  job.highShelfGain = c.bands == 3 ? -4 : 0;
  job.peakFreq = 1000.0f;
  job.peakGain = 3;
  job.peakQ = 2;
  job.context = &source;
  return job;
}

double TimeLibrary(const FilterJob& job, Source& source) {
  source.at = 0;
  const Clock::time_point start = Clock::now();
  _StartFilter(&job);
  return Seconds(start);
}

// The definition, block by block, over the same input as the library.
double TimeLiteral(const FilterJob& job, Source& source, float* out) {
  trieq::ChannelEq* eqs[2] = {trieq::ChannelEq::Create(kRate), trieq::ChannelEq::Create(kRate)};
  for (trieq::ChannelEq* eq : eqs) {
    if (job.lowShelfGain != 0) eq->DesignLowShelf(job.lowShelfGain, job.lowShelfFreq);
    if (job.highShelfGain != 0) eq->DesignHighShelf(job.highShelfGain, job.highShelfFreq);
    if (job.peakGain != 0) eq->DesignPeak(job.peakGain, job.peakFreq, job.peakQ);
  }
  std::vector<float> block(static_cast<size_t>(kBlock) * 2);
  std::vector<double> work[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
  const int channels = job.channels;
  source.at = 0;
  const Clock::time_point start = Clock::now();
  for (int32_t done = 0; done < kFrames; done += kBlock) {
    const int32_t n = kFrames - done < kBlock ? kFrames - done : kBlock;
    Read(&source, block.data(), n);
    for (int c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < n; ++i) work[c][i] = block[i * channels + c];
    }
    for (int band = 0; band < 3; ++band) {
      for (int c = 0; c < channels; ++c) {
        trieq::ChannelEq& eq = *eqs[c];
        if (band == 0 && job.lowShelfGain != 0) eq.LowShelf().Process(work[c].data(), n);
        if (band == 1 && job.highShelfGain != 0) eq.HighShelf().Process(work[c].data(), n);
        if (band == 2 && job.peakGain != 0) eq.Peak().Process(work[c].data(), n);
      }
    }
    for (int c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < n; ++i) block[i * channels + c] = static_cast<float>(work[c][i]);
    }
    Write(nullptr, block.data(), n);
    if (done == 0) std::memcpy(out, block.data(), sizeof(float));
  }
  const double seconds = Seconds(start);
  trieq::ChannelEq::Destroy(eqs[0]);
  trieq::ChannelEq::Destroy(eqs[1]);
  return seconds;
}

// kFrames steps of y = widen(narrow((f - a y) - g)): each step waits for the
// one before, as a section's y1 does.
// Out of line, so that y stays in a register as a section's y1 does.
volatile double chainA = 0.5, chainF = 0.75, chainG = 0.125;
__attribute__((noinline)) double TimeChain(double* sink) {
  const double a = chainA, f = chainF, g = chainG;
  double y = 0.0;
  const Clock::time_point start = Clock::now();
  for (int32_t i = 0; i < kFrames; ++i) y = static_cast<float>((f - a * y) - g);
  const double seconds = Seconds(start);
  *sink = y;
  return seconds;
}

}  // namespace

int main() {
  std::printf("ns per frame, fastest of %d runs over %d frames (30 s at 44.1 kHz)\n\n",
              kRepetitions, kFrames);
  std::printf(
      "| configuration | literal | library | limit | library/limit | literal/library "
      "| library, cached read | cached/limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  double sink = 0.0;
  for (const Config& c : kConfigs) {
    Source source;
    source.channels = c.channels;
    source.samples.resize(static_cast<size_t>(kFrames) * c.channels);
    uint32_t seed = 12345;
    for (float& s : source.samples) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
    }
    const FilterJob job = JobFor(c, source);
    // The same run with read copying one block of the stream over and over,
    // so that it comes from the cache rather than from memory.
    Source cached = source;
    cached.loop = static_cast<size_t>(kBlock) * c.channels;
    const FilterJob cachedJob = JobFor(c, cached);
    double literal = 1e30, library = 1e30, limit = 1e30, fromCache = 1e30;
    float first = 0.0f;
    for (int r = 0; r < kRepetitions; ++r) {
      literal = std::fmin(literal, TimeLiteral(job, source, &first));
      library = std::fmin(library, TimeLibrary(job, source));
      limit = std::fmin(limit, TimeChain(&sink));
      fromCache = std::fmin(fromCache, TimeLibrary(cachedJob, cached));
    }
    const double perFrame = 1e9 / kFrames;
    std::printf("| %s | %.2f | %.2f | %.2f | %.3f | %.2f | %.2f | %.3f |\n", c.name,
                literal * perFrame, library * perFrame, limit * perFrame, library / limit,
                literal / library, fromCache * perFrame, fromCache / limit);
    sink += first;
  }
  // What the run costs around the filtering: the same stream with no band
  // on (read, progress and write per block; the block goes back untouched).
  {
    Source source;
    source.channels = 2;
    source.samples.assign(static_cast<size_t>(kFrames) * 2, 0.25f);
    FilterJob job = JobFor(kConfigs[3], source);
    job.lowShelfGain = job.highShelfGain = job.peakGain = 0;
    double library = 1e30;
    for (int r = 0; r < kRepetitions; ++r) library = std::fmin(library, TimeLibrary(job, source));
    std::printf("\nstereo, no band (the run around the filtering): %.2f ns per frame\n",
                library * 1e9 / kFrames);
  }
  // Keeps the chain and the literal output alive.
  if (sink == 12345.678) std::printf("%g\n", sink);
  return 0;
}
