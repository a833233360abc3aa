#include "hostkit/memory_run.h"

#include <algorithm>

namespace trieq_hostkit {

namespace {

struct MemoryStream {
  const std::vector<float>* input = nullptr;
  std::vector<float>* output = nullptr;
  const SweepRule* sweep = nullptr;
  size_t channels = 1;
  size_t readAt = 0;
};

int32_t TRIEQ_CALL ReadMemory(void* context, float* buffer, int32_t frameCount) noexcept {
  MemoryStream* s = static_cast<MemoryStream*>(context);
  const size_t wanted = static_cast<size_t>(frameCount) * s->channels;
  const size_t left = s->input->size() - s->readAt;
  const size_t n = std::min(wanted, left);
  std::copy_n(s->input->data() + s->readAt, n, buffer);
  std::fill(buffer + n, buffer + wanted, 0.0f);
  s->readAt += n;
  return static_cast<int32_t>(n / s->channels);
}

int32_t TRIEQ_CALL WriteMemory(void* context, float* buffer, int32_t frameCount) noexcept {
  MemoryStream* s = static_cast<MemoryStream*>(context);
  const size_t n = static_cast<size_t>(frameCount) * s->channels;
  // The output holds the whole stream; more than that is refused rather than
  // grown, so that nothing allocates inside the run.
  if (s->output->capacity() - s->output->size() < n) return 0;
  s->output->insert(s->output->end(), buffer, buffer + n);
  return frameCount;
}

double TRIEQ_CALL SweepMemory(void* context, int32_t position) noexcept {
  return (*static_cast<MemoryStream*>(context)->sweep)(position);
}

}  // namespace

MemoryRun RunFromMemory(const Bands& bands, uint32_t sampleRate, int16_t channels,
                        const std::vector<float>& input, const SweepRule& sweep) {
  MemoryRun run;
  run.output.reserve(input.size());
  MemoryStream stream;
  stream.input = &input;
  stream.output = &run.output;
  stream.sweep = &sweep;
  stream.channels = channels > 0 ? static_cast<size_t>(channels) : 1;
  Callbacks callbacks;
  callbacks.read = ReadMemory;
  callbacks.write = WriteMemory;
  callbacks.sweepFrequency = sweep ? SweepMemory : nullptr;
  callbacks.context = &stream;
  const int32_t frames = static_cast<int32_t>(input.size() / stream.channels);
  const FilterJob job = MakeJob(bands, sampleRate, channels, frames, callbacks);
  run.outOfMemory = !RunJob(job);
  return run;
}

}  // namespace trieq_hostkit
