// The CLAP plugins, mono and stereo, over the shared engine. Parameter events
// take effect at their own frame: the block is run in pieces between them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "clap/plugin-features.h"
#include "plugins/core/eq_plugin.h"

namespace {

using trieq_plugin::kParamCount;
using trieq_plugin::kParams;

const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                                 CLAP_PLUGIN_FEATURE_FILTER, nullptr};

const clap_plugin_descriptor_t kDescriptors[2] = {
    {CLAP_VERSION_INIT, "net.trieq.eq.mono", "trieq (mono)", "trieq", "", "", "",
     TRIEQ_PLUGIN_VERSION, "Three-band equaliser: low shelf, high shelf, peak", kFeatures},
    {CLAP_VERSION_INIT, "net.trieq.eq.stereo", "trieq (stereo)", "trieq", "", "", "",
     TRIEQ_PLUGIN_VERSION, "Three-band equaliser: low shelf, high shelf, peak", kFeatures},
};

struct Instance {
  clap_plugin_t plugin;
  int channels;
  trieq_plugin::Engine engine;
};

Instance* Self(const clap_plugin_t* p) { return static_cast<Instance*>(p->plugin_data); }

// A parameter event of our own parameters, or null.
const clap_event_param_value_t* ParamEvent(const clap_event_header_t* h) {
  if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) {
    return nullptr;
  }
  const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
  return e->param_id < static_cast<clap_id>(kParamCount) ? e : nullptr;
}

bool Init(const clap_plugin_t*) { return true; }
void Destroy(const clap_plugin_t* p) { delete Self(p); }
bool Activate(const clap_plugin_t* p, double rate, uint32_t, uint32_t) {
  Instance* s = Self(p);
  return s->engine.Activate(rate, s->channels);
}
void Deactivate(const clap_plugin_t* p) { Self(p)->engine.Deactivate(); }
bool StartProcessing(const clap_plugin_t*) { return true; }
void StopProcessing(const clap_plugin_t*) {}
void Reset(const clap_plugin_t* p) { Self(p)->engine.Reset(); }

clap_process_status Process(const clap_plugin_t* p, const clap_process_t* proc) {
  Instance* s = Self(p);
  trieq_plugin::Engine& engine = s->engine;
  engine.TakePending();
  const uint32_t frames = proc->frames_count;
  const bool audio = proc->audio_inputs_count > 0 && proc->audio_outputs_count > 0 &&
                     proc->audio_inputs[0].data32 != nullptr && proc->audio_outputs[0].data32 != nullptr &&
                     static_cast<int>(proc->audio_inputs[0].channel_count) >= s->channels &&
                     static_cast<int>(proc->audio_outputs[0].channel_count) >= s->channels;
  const clap_input_events_t* in = proc->in_events;
  const uint32_t count = in != nullptr ? in->size(in) : 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_param_value_t* e = ParamEvent(in->get(in, i));
    if (e == nullptr) continue;
    const uint32_t t = e->header.time < frames ? e->header.time : frames;
    if (audio && t > at) {
      engine.Run(proc->audio_inputs[0].data32, proc->audio_outputs[0].data32, at, t - at);
      at = t;
    }
    engine.Set(static_cast<int>(e->param_id), e->value);
  }
  if (audio && frames > at) {
    engine.Run(proc->audio_inputs[0].data32, proc->audio_outputs[0].data32, at, frames - at);
  }
  return CLAP_PROCESS_CONTINUE;
}

// params
uint32_t ParamCount(const clap_plugin_t*) { return kParamCount; }
bool ParamInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
  if (index >= static_cast<uint32_t>(kParamCount)) return false;
  std::memset(info, 0, sizeof *info);
  info->id = index;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  std::snprintf(info->name, sizeof info->name, "%s", kParams[index].name);
  std::snprintf(info->module, sizeof info->module, "%s", index < 2 ? "Low shelf" : index < 4 ? "High shelf" : "Peak");
  info->min_value = kParams[index].min;
  info->max_value = kParams[index].max;
  info->default_value = kParams[index].def;
  return true;
}
bool ParamValue(const clap_plugin_t* p, clap_id id, double* value) {
  if (id >= static_cast<clap_id>(kParamCount)) return false;
  *value = Self(p)->engine.Get(static_cast<int>(id));
  return true;
}
bool ValueToText(const clap_plugin_t*, clap_id id, double value, char* out, uint32_t size) {
  if (id >= static_cast<clap_id>(kParamCount) || size == 0) return false;
  const trieq_plugin::ParamInfo& info = kParams[id];
  if (info.unit[0] == '\0') {
    std::snprintf(out, size, "%.2f", value);
  } else if (info.logarithmic) {
    std::snprintf(out, size, "%.1f %s", value, info.unit);
  } else {
    std::snprintf(out, size, "%+.1f %s", value, info.unit);
  }
  return true;
}
bool TextToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
  if (id >= static_cast<clap_id>(kParamCount)) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  *value = trieq_plugin::ClampParam(static_cast<int>(id), v);
  return true;
}
void Flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*) {
  const uint32_t count = in != nullptr ? in->size(in) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (const clap_event_param_value_t* e = ParamEvent(in->get(in, i))) {
      Self(p)->engine.Set(static_cast<int>(e->param_id), e->value);
    }
  }
}
const clap_plugin_params_t kParamsExt = {ParamCount, ParamInfo, ParamValue, ValueToText, TextToValue, Flush};

// state
bool StateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
  double values[kParamCount];
  for (int id = 0; id < kParamCount; ++id) values[id] = Self(p)->engine.Get(id);
  char text[trieq_plugin::kStateMaxBytes];
  const std::size_t n = trieq_plugin::WriteState(values, text, sizeof text);
  for (std::size_t done = 0; done < n;) {
    const int64_t w = stream->write(stream, text + done, n - done);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return n > 0;
}
bool StateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
  char text[trieq_plugin::kStateMaxBytes];
  std::size_t n = 0;
  for (;;) {
    if (n == sizeof text) return false;
    const int64_t r = stream->read(stream, text + n, sizeof text - n);
    if (r < 0) return false;
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  double values[kParamCount];
  if (!trieq_plugin::ReadState(text, n, values)) return false;
  Instance* s = Self(p);
  // The main thread: while active the audio thread owns the engine and takes
  // the values at its next block; otherwise they are set here.
  if (s->engine.active()) {
    s->engine.Post(values);
  } else {
    s->engine.SetAll(values);
  }
  return true;
}
const clap_plugin_state_t kStateExt = {StateSave, StateLoad};

// audio ports: one in, one out, of the plugin's channels, in place.
uint32_t PortCount(const clap_plugin_t*, bool) { return 1; }
bool PortInfo(const clap_plugin_t* p, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (index != 0) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::snprintf(info->name, sizeof info->name, "%s", is_input ? "In" : "Out");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = static_cast<uint32_t>(Self(p)->channels);
  info->port_type = Self(p)->channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
  info->in_place_pair = 0;
  return true;
}
const clap_plugin_audio_ports_t kPortsExt = {PortCount, PortInfo};

uint32_t Latency(const clap_plugin_t*) { return 0; }
const clap_plugin_latency_t kLatencyExt = {Latency};

const void* Extension(const clap_plugin_t*, const char* id) {
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParamsExt;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kStateExt;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kPortsExt;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatencyExt;
  return nullptr;
}
void OnMainThread(const clap_plugin_t*) {}

uint32_t FactoryCount(const clap_plugin_factory_t*) { return 2; }
const clap_plugin_descriptor_t* FactoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index < 2 ? &kDescriptors[index] : nullptr;
}
const clap_plugin_t* FactoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
  for (int k = 0; k < 2; ++k) {
    if (std::strcmp(id, kDescriptors[k].id) != 0) continue;
    Instance* s = new (std::nothrow) Instance();
    if (s == nullptr) return nullptr;
    s->channels = k + 1;
    s->plugin = {&kDescriptors[k], s, Init, Destroy, Activate, Deactivate, StartProcessing,
                 StopProcessing, Reset, Process, Extension, OnMainThread};
    return &s->plugin;
  }
  return nullptr;
}
const clap_plugin_factory_t kFactory = {FactoryCount, FactoryDescriptor, FactoryCreate};

bool EntryInit(const char*) { return true; }
void EntryDeinit() {}
const void* EntryFactory(const char* id) {
  return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, EntryInit, EntryDeinit,
                                                               EntryFactory};
