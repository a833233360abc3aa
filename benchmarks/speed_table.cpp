// Time per frame of the block loop, in one run, against the limit the
// recursion sets on this machine. Needs nothing but the library.
//
// For mono and stereo with each of the seven sets of bands it measures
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
//
// A second table runs the block kernel alone on blocks of 1 to 4096 frames
// from the cache, against the same limit and against the floor the block
// length sets: the last section's last frame waits for n + k - 1 steps of
// the chain (n frames through the first section, then one step per further
// section), so a block of n frames through k sections takes at least
// (n + k - 1) / n times the limit per frame.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chain_limit.h"
#include "engine/block_kernel.h"
#include "engine/channel_eq.h"
#include "hostkit/job.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 30 * kRate;  // 30 s
constexpr int32_t kBlock = 4096;
constexpr int kRepetitions = 9;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The bands: bass +6 dB at 100 Hz, treble -4 dB at 8 kHz, a peak of +3 dB
// at 1 kHz with sharpness 2; a configuration switches each on or off.
struct Config {
  const char* name;
  int16_t channels;
  bool low, high, peak;
};
const Config kConfigs[] = {
    {"mono, peak", 1, false, false, true},
    {"mono, low", 1, true, false, false},
    {"mono, high", 1, false, true, false},
    {"mono, low + high", 1, true, true, false},
    {"mono, low + peak", 1, true, false, true},
    {"mono, high + peak", 1, false, true, true},
    {"mono, all 3", 1, true, true, true},
    {"stereo, peak", 2, false, false, true},
    {"stereo, low", 2, true, false, false},
    {"stereo, high", 2, false, true, false},
    {"stereo, low + high", 2, true, true, false},
    {"stereo, low + peak", 2, true, false, true},
    {"stereo, high + peak", 2, false, true, true},
    {"stereo, all 3", 2, true, true, true},
};
const Config& kStereoAll = kConfigs[13];

struct Source {
  std::vector<float> samples;  // interleaved, kFrames frames
  int channels = 1;
  size_t at = 0;
  // Nonzero: read copies from the first `loop` samples over and over (they
  // stay in the cache) instead of running through the whole stream.
  size_t loop = 0;
};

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
  trieq_hostkit::Bands bands;
  bands.lowShelf = {100.0f, c.low ? 6 : 0};
  bands.highShelf = {8000.0f, c.high ? -4 : 0};
  bands.peak = {1000.0f, c.peak ? 3 : 0, 2};
  trieq_hostkit::Callbacks callbacks;
  callbacks.read = Read;
  callbacks.write = Write;
  callbacks.context = &source;
  return trieq_hostkit::MakeJob(bands, kRate, c.channels, kFrames, callbacks);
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

double TimeChain(double* sink) { return trieq_bench::TimeChainSteps(kFrames, sink); }

// A stream of noise in [-0.5, 0.5).
Source NoiseSource(int channels) {
  Source source;
  source.channels = channels;
  source.samples.resize(static_cast<size_t>(kFrames) * static_cast<size_t>(channels));
  uint32_t seed = 12345;
  for (float& s : source.samples) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  return source;
}

void PrintRunTable(double* sink) {
  std::printf("ns per frame, fastest of %d runs over %d frames (30 s at 44.1 kHz)\n\n",
              kRepetitions, kFrames);
  std::printf(
      "| configuration | literal | library | limit | library/limit | literal/library "
      "| library, cached read | cached/limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Config& c : kConfigs) {
    Source source = NoiseSource(c.channels);
    const FilterJob job = JobFor(c, source);
    // The same run with read copying one block of the stream over and over,
    // so that it comes from the cache rather than from memory.
    Source cached = source;
    cached.loop = static_cast<size_t>(kBlock) * static_cast<size_t>(c.channels);
    const FilterJob cachedJob = JobFor(c, cached);
    double literal = 1e30, library = 1e30, limit = 1e30, fromCache = 1e30;
    float first = 0.0f;
    for (int r = 0; r < kRepetitions; ++r) {
      literal = std::fmin(literal, TimeLiteral(job, source, &first));
      library = std::fmin(library, TimeLibrary(job, source));
      limit = std::fmin(limit, TimeChain(sink));
      fromCache = std::fmin(fromCache, TimeLibrary(cachedJob, cached));
    }
    const double perFrame = 1e9 / kFrames;
    std::printf("| %s | %.2f | %.2f | %.2f | %.3f | %.2f | %.2f | %.3f |\n", c.name,
                literal * perFrame, library * perFrame, limit * perFrame, library / limit,
                literal / library, fromCache * perFrame, fromCache / limit);
    *sink += first;
  }
}

// What the run costs around the filtering: the same stream with no band on
// (read, progress and write per block; the block goes back untouched).
void PrintAroundTheFiltering() {
  Source source;
  source.channels = 2;
  source.samples.assign(static_cast<size_t>(kFrames) * 2, 0.25f);
  FilterJob job = JobFor(kStereoAll, source);
  job.lowShelfGain = job.highShelfGain = job.peakGain = 0;
  double library = 1e30;
  for (int r = 0; r < kRepetitions; ++r) library = std::fmin(library, TimeLibrary(job, source));
  std::printf("\nstereo, no band (the run around the filtering): %.2f ns per frame\n",
              library * 1e9 / kFrames);
}

// The block kernel alone: kFrames frames in blocks of `length`, from one
// block of noise in the cache, copied afresh every 4096 frames (so that the
// gains do not pile up pass after pass).
double TimeKernel(const Config& c, int32_t length, float* sink) {
  trieq::ChannelEq* eqs[2] = {trieq::ChannelEq::Create(kRate), trieq::ChannelEq::Create(kRate)};
  trieq::IirSection* sections[trieq::kMaxKernelChannels][trieq::kMaxKernelSections] = {};
  int count = 0;
  for (int ch = 0; ch < 2; ++ch) {
    trieq::ChannelEq& eq = *eqs[ch];
    count = 0;
    if (c.low && eq.DesignLowShelf(6, 100.0) == trieq::kDesignOk) sections[ch][count++] = &eq.LowShelf();
    if (c.high && eq.DesignHighShelf(-4, 8000.0) == trieq::kDesignOk) sections[ch][count++] = &eq.HighShelf();
    if (c.peak && eq.DesignPeak(3, 1000.0, 2) == trieq::kDesignOk) sections[ch][count++] = &eq.Peak();
  }
  const size_t blockSamples = static_cast<size_t>(kBlock) * static_cast<size_t>(c.channels);
  const Source noise = NoiseSource(c.channels);
  std::vector<float> block(blockSamples);
  const Clock::time_point start = Clock::now();
  for (int32_t done = 0; done < kFrames; done += kBlock) {
    std::memcpy(block.data(), noise.samples.data(), blockSamples * sizeof(float));
    for (int32_t at = 0; at < kBlock; at += length) {
      const int32_t n = kBlock - at < length ? kBlock - at : length;
      trieq::FilterInterleaved(block.data() + at * c.channels, c.channels, sections, count, n);
    }
  }
  const double seconds = Seconds(start);
  *sink += block[0];
  trieq::ChannelEq::Destroy(eqs[0]);
  trieq::ChannelEq::Destroy(eqs[1]);
  return seconds;
}

void PrintBlockLengthTable(double* sink) {
  const int32_t lengths[] = {1, 2, 3, 7, 16, 64, 256, 1001, 4095, 4096};
  const Config* const configs[] = {&kConfigs[0], &kConfigs[7], &kConfigs[10], &kConfigs[6], &kStereoAll};
  constexpr int kKernelRepetitions = 5;
  std::printf("\nThe block kernel alone, from the cache, in blocks of n frames: time per frame / limit "
              "(in brackets the floor (n + k - 1) / n of k sections), fastest of %d runs\n\n",
              kKernelRepetitions);
  std::printf("| n |");
  for (const Config* c : configs) std::printf(" %s |", c->name);
  std::printf("\n|---|");
  for (size_t i = 0; i < sizeof configs / sizeof configs[0]; ++i) std::printf("---|");
  std::printf("\n");
  float kept = 0.0f;
  for (int32_t n : lengths) {
    std::printf("| %d |", n);
    for (size_t i = 0; i < sizeof configs / sizeof configs[0]; ++i) {
      double kernel = 1e30, limit = 1e30;
      for (int r = 0; r < kKernelRepetitions; ++r) {
        kernel = std::fmin(kernel, TimeKernel(*configs[i], n, &kept));
        limit = std::fmin(limit, TimeChain(sink));
      }
      const int k = (configs[i]->low ? 1 : 0) + (configs[i]->high ? 1 : 0) + (configs[i]->peak ? 1 : 0);
      std::printf(" %.3f (%.3f) |", kernel / limit, static_cast<double>(n + k - 1) / n);
    }
    std::printf("\n");
  }
  *sink += kept;
}

}  // namespace

int main() {
  double sink = 0.0;
  PrintRunTable(&sink);
  PrintAroundTheFiltering();
  PrintBlockLengthTable(&sink);
  // Keeps the chain, the literal and the kernel outputs alive.
  if (sink == 12345.678) std::printf("%g\n", sink);
  return 0;
}
