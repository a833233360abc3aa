// The LV2 plugins, mono and stereo, over the shared engine. Ports 0 to 6 are
// the parameters (kParams' order), then the inputs, then the outputs. An LV2
// control port holds one value for a whole run() call: a change the host
// writes takes effect at the first frame of that call. No host feature is
// required.
#include <cstring>
#include <new>

#include <lv2/core/lv2.h>

#include "plugins/core/eq_plugin.h"

namespace {

using trieq_plugin::kParamCount;

constexpr char kMonoUri[] = "urn:trieq:eq:mono";
constexpr char kStereoUri[] = "urn:trieq:eq:stereo";

struct Instance {
  int channels = 0;
  double rate = 0.0;
  const float* controls[kParamCount] = {};
  float last[kParamCount] = {};
  const float* in[2] = {};
  float* out[2] = {};
  trieq_plugin::Engine engine;
};

LV2_Handle Instantiate(const LV2_Descriptor* d, double rate, const char*, const LV2_Feature* const*) {
  Instance* s = new (std::nothrow) Instance();
  if (s == nullptr) return nullptr;
  s->channels = std::strcmp(d->URI, kMonoUri) == 0 ? 1 : 2;
  s->rate = rate;
  for (int id = 0; id < kParamCount; ++id) s->last[id] = static_cast<float>(trieq_plugin::kParams[id].def);
  if (!s->engine.Activate(rate, s->channels)) {
    delete s;
    return nullptr;
  }
  return s;
}

void Connect(LV2_Handle h, uint32_t port, void* data) {
  Instance* s = static_cast<Instance*>(h);
  const uint32_t ch = static_cast<uint32_t>(s->channels);
  if (port < static_cast<uint32_t>(kParamCount)) {
    s->controls[port] = static_cast<const float*>(data);
  } else if (port < kParamCount + ch) {
    s->in[port - kParamCount] = static_cast<const float*>(data);
  } else if (port < kParamCount + 2 * ch) {
    s->out[port - kParamCount - ch] = static_cast<float*>(data);
  }
}

void Activate(LV2_Handle h) { static_cast<Instance*>(h)->engine.Reset(); }

void Run(LV2_Handle h, uint32_t frames) {
  Instance* s = static_cast<Instance*>(h);
  for (int id = 0; id < kParamCount; ++id) {
    if (s->controls[id] == nullptr) continue;
    const float v = *s->controls[id];
    // Bitwise, so that a NaN written once is not applied on every call.
    if (std::memcmp(&v, &s->last[id], sizeof v) != 0) {
      s->last[id] = v;
      s->engine.Set(id, static_cast<double>(v));
    }
  }
  for (int c = 0; c < s->channels; ++c) {
    if (s->in[c] == nullptr || s->out[c] == nullptr) return;
  }
  s->engine.Run(s->in, s->out, 0, frames);
}

void Cleanup(LV2_Handle h) { delete static_cast<Instance*>(h); }

const void* ExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[2] = {
    {kMonoUri, Instantiate, Connect, Activate, Run, nullptr, Cleanup, ExtensionData},
    {kStereoUri, Instantiate, Connect, Activate, Run, nullptr, Cleanup, ExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < 2 ? &kDescriptors[index] : nullptr;
}
