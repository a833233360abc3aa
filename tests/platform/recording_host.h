// A host for tests of the library boundary: serves one FilterJob from an
// input held in memory, keeps everything the library hands back, and notes
// the floating-point settings (host_fp.h) in force in every callback.
//
// The callbacks do no arithmetic of their own, so that under a host's
// unusual settings they neither trap nor raise a flag.
#ifndef TRIEQ_TESTS_PLATFORM_RECORDING_HOST_H
#define TRIEQ_TESTS_PLATFORM_RECORDING_HOST_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter_job.h"
#include "host_fp.h"

namespace trieq_test {

// The settings of one job; everything else of the record is the host's.
struct JobSettings {
  int16_t channels = 1;
  uint32_t sampleRate = 44100;
  float lowShelfFreq = 0.0f;
  int32_t lowShelfGain = 0;
  float highShelfFreq = 0.0f;
  int32_t highShelfGain = 0;
  float peakFreq = 0.0f;
  int32_t peakGain = 0;
  int32_t peakQ = 1;
};

// How the entry is called: directly, or through some other path to it.
using StartFilterCaller = void (*)(const FilterJob* job);
inline void CallDirectly(const FilterJob* job) { _StartFilter(job); }

class RecordingHost {
 public:
  // `input` holds settings.channels interleaved samples per frame; `sweepHz`
  // (when not empty) is the frequency handed out for block k, cycling.
  RecordingHost(const JobSettings& settings, std::vector<float> input,
                std::vector<double> sweepHz = {})
      : settings_(settings), input_(std::move(input)), sweepHz_(std::move(sweepHz)) {}

  // Runs the job once; the results below describe this run.
  void Run(StartFilterCaller call = CallDirectly) {
    output_.clear();
    progress_.clear();
    allocSizes_.clear();
    freed_.clear();
    sweepPositions_.clear();
    seen_.clear();
    readFrames_ = 0;

    FilterJob job;
    std::memset(&job, 0, sizeof job);
    job.alloc = &Alloc;
    job.free = &Free;
    job.progress = &Progress;
    job.read = &Read;
    job.write = &Write;
    job.sweepFrequency = sweepHz_.empty() ? nullptr : &Sweep;
    job.totalFrames = static_cast<int32_t>(input_.size() / settings_.channels);
    job.channels = settings_.channels;
    job.sampleRate = settings_.sampleRate;
    job.highShelfFreq = settings_.highShelfFreq;
    job.highShelfGain = settings_.highShelfGain;
    job.lowShelfFreq = settings_.lowShelfFreq;
    job.lowShelfGain = settings_.lowShelfGain;
    job.peakFreq = settings_.peakFreq;
    job.peakGain = settings_.peakGain;
    job.peakQ = settings_.peakQ;
    job.context = this;

    output_.reserve(input_.size());
    allocSizes_.reserve(3);
    freed_.reserve(3);
    seen_.reserve(16 + 4 * (input_.size() / 4096 + 1));
    progress_.reserve(input_.size() / 4096 + 1);
    sweepPositions_.reserve(input_.size() / 4096 + 1);

    current_ = this;
    call(&job);
    current_ = nullptr;
  }

  const std::vector<float>& Output() const { return output_; }
  const std::vector<float>& Progress() const { return progress_; }
  const std::vector<int32_t>& AllocSizes() const { return allocSizes_; }
  const std::vector<int32_t>& SweepPositions() const { return sweepPositions_; }
  size_t FreeCount() const { return freed_.size(); }
  // The settings in force at the start of every callback, in call order.
  const std::vector<HostFp>& Seen() const { return seen_; }

 private:
  static void TRIEQ_CALL Progress(void* context, float fraction) {
    RecordingHost& host = *static_cast<RecordingHost*>(context);
    host.seen_.push_back(ReadHostFp());
    host.progress_.push_back(fraction);
  }
  static void* TRIEQ_CALL Alloc(int32_t bytes) {
    current_->seen_.push_back(ReadHostFp());
    current_->allocSizes_.push_back(bytes);
    return std::malloc(static_cast<size_t>(bytes));
  }
  static void TRIEQ_CALL Free(void* buffer) {
    current_->seen_.push_back(ReadHostFp());
    current_->freed_.push_back(buffer);
    std::free(buffer);
  }
  static int32_t TRIEQ_CALL Read(void* context, float* buffer, int32_t frames) {
    RecordingHost& host = *static_cast<RecordingHost*>(context);
    host.seen_.push_back(ReadHostFp());
    const size_t channels = static_cast<size_t>(host.settings_.channels);
    const size_t first = host.readFrames_ * channels;
    const size_t count = static_cast<size_t>(frames) * channels;
    std::memcpy(buffer, host.input_.data() + first, count * sizeof(float));
    host.readFrames_ += static_cast<size_t>(frames);
    return frames;
  }
  static int32_t TRIEQ_CALL Write(void* context, float* buffer, int32_t frames) {
    RecordingHost& host = *static_cast<RecordingHost*>(context);
    host.seen_.push_back(ReadHostFp());
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(host.settings_.channels);
    const size_t at = host.output_.size();
    host.output_.resize(at + count);
    std::memcpy(host.output_.data() + at, buffer, count * sizeof(float));
    return frames;
  }
  static double TRIEQ_CALL Sweep(void* context, int32_t position) {
    RecordingHost& host = *static_cast<RecordingHost*>(context);
    host.seen_.push_back(ReadHostFp());
    host.sweepPositions_.push_back(position);
    return host.sweepHz_[(host.sweepPositions_.size() - 1) % host.sweepHz_.size()];
  }

  static inline RecordingHost* current_ = nullptr;  // for alloc and free, which get no context

  JobSettings settings_;
  std::vector<float> input_;
  std::vector<double> sweepHz_;

  size_t readFrames_ = 0;
  std::vector<float> output_;
  std::vector<float> progress_;
  std::vector<int32_t> allocSizes_;
  std::vector<void*> freed_;
  std::vector<int32_t> sweepPositions_;
  std::vector<HostFp> seen_;
};

// Bit patterns, for comparisons in which NaNs and signed zeros count.
inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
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

}  // namespace trieq_test

#endif
