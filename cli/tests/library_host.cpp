#include "library_host.h"

#include <cstdlib>
#include <cstring>

#include "filter_job.h"

namespace cli_test {

namespace {

struct Stream {
  const std::vector<float>* in;
  std::vector<float> out;
  int channels;
  size_t next = 0;
  const SweepRule* sweep;
};

void* TRIEQ_CALL Alloc(int32_t n) { return std::malloc(static_cast<size_t>(n)); }
void TRIEQ_CALL Free(void* p) { std::free(p); }
void TRIEQ_CALL Progress(void*, float) {}
int32_t TRIEQ_CALL Read(void* c, float* buffer, int32_t frames) {
  Stream* s = static_cast<Stream*>(c);
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(s->channels);
  std::memcpy(buffer, s->in->data() + s->next, count * sizeof(float));
  s->next += count;
  return frames;
}
int32_t TRIEQ_CALL Write(void* c, float* buffer, int32_t frames) {
  Stream* s = static_cast<Stream*>(c);
  s->out.insert(s->out.end(), buffer, buffer + static_cast<size_t>(frames) * static_cast<size_t>(s->channels));
  return frames;
}
double TRIEQ_CALL Sweep(void* c, int32_t position) {
  return (*static_cast<Stream*>(c)->sweep)(position);
}

}  // namespace

std::vector<float> LibraryOutput(const std::vector<float>& in, int channels, uint32_t sampleRate,
                                 const Bands& bands, const SweepRule& sweep) {
  Stream stream{&in, {}, channels, 0, &sweep};
  FilterJob job;
  std::memset(&job, 0, sizeof job);
  job.alloc = Alloc;
  job.free = Free;
  job.progress = Progress;
  job.read = Read;
  job.write = Write;
  job.sweepFrequency = sweep ? Sweep : nullptr;
  job.totalFrames = static_cast<int32_t>(in.size() / static_cast<size_t>(channels));
  job.channels = static_cast<int16_t>(channels);
  job.sampleRate = sampleRate;
  job.lowShelfFreq = bands.lowFreq;
  job.lowShelfGain = bands.lowGain;
  job.highShelfFreq = bands.highFreq;
  job.highShelfGain = bands.highGain;
  job.peakFreq = bands.peakFreq;
  job.peakGain = bands.peakGain;
  job.peakQ = bands.peakQ;
  job.context = &stream;
  _StartFilter(&job);
  return stream.out;
}

}  // namespace cli_test
