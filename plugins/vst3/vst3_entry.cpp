// The VST3 plugin over the C interface of the format (Debian's dpf-source
// headers, travesty): one object that is the component, the audio processor
// and the edit controller at once (a single-component effect, so
// get_controller_class_id says there is no other class). Parameter points
// take effect at their own sample offsets: the block is run in pieces
// between them, the points of every parameter's queue taken in time order.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "plugins/core/eq_plugin.h"
#include "plugins/vst3/vst3_results.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace {

using namespace trieq_vst3;
using trieq_plugin::kParamCount;
using trieq_plugin::kParams;

// The class id: 16 bytes of our own, in the byte order each system expects.
const v3_tuid kClassId = V3_ID(0x7472E101, 0x45510A3B, 0x9C5D13F2, 0x0B6E4A81);

struct ComponentFace {
  v3_funknown unknown;
  v3_plugin_base base;
  v3_component component;
};
struct ProcessorFace {
  v3_funknown unknown;
  v3_audio_processor processor;
};
struct ControllerFace {
  v3_funknown unknown;
  v3_plugin_base base;
  v3_edit_controller controller;
};

struct Plugin {
  // The interface pointers hosts hold point at these three, in this order.
  const ComponentFace* component;
  const ProcessorFace* processor;
  const ControllerFace* controller;
  std::atomic<uint32_t> refs;
  int channels;
  double rate;
  double controller_values[kParamCount];
  trieq_plugin::Engine engine;
};
static_assert(std::is_standard_layout<Plugin>::value, "the faces must lie at the object's start");

template <int kFace>
Plugin* From(void* self) {
  return reinterpret_cast<Plugin*>(static_cast<const void**>(self) - kFace);
}

void Utf16(int16_t* out, std::size_t cap, const char* s) {
  std::size_t i = 0;
  for (; i + 1 < cap && s[i] != '\0'; ++i) out[i] = static_cast<int16_t>(static_cast<unsigned char>(s[i]));
  out[i] = 0;
}

bool SameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

v3_result V3_API Query(Plugin* p, const v3_tuid iid, void** obj) {
  void* face = nullptr;
  if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_plugin_base_iid) || SameId(iid, v3_component_iid)) {
    face = &p->component;
  } else if (SameId(iid, v3_audio_processor_iid)) {
    face = &p->processor;
  } else if (SameId(iid, v3_edit_controller_iid)) {
    face = &p->controller;
  }
  if (face == nullptr) {
    *obj = nullptr;
    return kNoInterface;
  }
  p->refs.fetch_add(1, std::memory_order_relaxed);
  *obj = face;
  return V3_OK;
}

uint32_t Unref(Plugin* p) {
  const uint32_t left = p->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete p;
  return left;
}

template <int kFace>
v3_result V3_API QueryFace(void* self, const v3_tuid iid, void** obj) {
  return Query(From<kFace>(self), iid, obj);
}
template <int kFace>
uint32_t V3_API RefFace(void* self) {
  return From<kFace>(self)->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}
template <int kFace>
uint32_t V3_API UnrefFace(void* self) {
  return Unref(From<kFace>(self));
}

v3_result V3_API Initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API Terminate(void*) { return V3_OK; }

// Reads a whole state stream (at most kStateMaxBytes) and parses it.
bool ReadStream(v3_bstream** stream, double values[kParamCount]) {
  if (stream == nullptr) return false;
  char text[trieq_plugin::kStateMaxBytes];
  int32_t n = 0;
  for (;;) {
    if (n == static_cast<int32_t>(sizeof text)) return false;
    int32_t got = 0;
    if (v3_cpp_obj(stream)->read(stream, text + n, static_cast<int32_t>(sizeof text) - n, &got) != V3_OK || got <= 0) break;
    n += got;
  }
  return trieq_plugin::ReadState(text, static_cast<std::size_t>(n), values);
}

// component
v3_result V3_API ControllerClassId(void*, v3_tuid) { return kNotImplemented; }
v3_result V3_API IoMode(void*, int32_t) { return V3_OK; }
int32_t V3_API BusCount(void*, int32_t media, int32_t) { return media == V3_AUDIO ? 1 : 0; }
v3_result V3_API BusInfo(void* self, int32_t media, int32_t dir, int32_t idx, v3_bus_info* info) {
  if (media != V3_AUDIO || idx != 0 || info == nullptr) return kInvalidArg;
  std::memset(info, 0, sizeof *info);
  info->media_type = V3_AUDIO;
  info->direction = dir;
  info->channel_count = From<0>(self)->channels;
  Utf16(info->bus_name, 128, dir == V3_INPUT ? "In" : "Out");
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}
v3_result V3_API RoutingInfo(void*, v3_routing_info*, v3_routing_info*) { return kNotImplemented; }
v3_result V3_API ActivateBus(void*, int32_t, int32_t, int32_t, v3_bool) { return V3_OK; }
v3_result V3_API SetActive(void* self, v3_bool state) {
  Plugin* p = From<0>(self);
  if (!state) {
    p->engine.Deactivate();
    return V3_OK;
  }
  return p->engine.Activate(p->rate, p->channels) ? kOk : kNomem;
}
v3_result V3_API SetState(void* self, v3_bstream** stream) {
  Plugin* p = From<0>(self);
  double values[kParamCount];
  if (!ReadStream(stream, values)) return kInvalidArg;
  if (p->engine.active()) {
    p->engine.Post(values);
  } else {
    p->engine.SetAll(values);
  }
  return V3_OK;
}
v3_result V3_API GetState(void* self, v3_bstream** stream) {
  Plugin* p = From<0>(self);
  if (stream == nullptr) return kInvalidArg;
  double values[kParamCount];
  for (int id = 0; id < kParamCount; ++id) values[id] = p->engine.Get(id);
  char text[trieq_plugin::kStateMaxBytes];
  const std::size_t n = trieq_plugin::WriteState(values, text, sizeof text);
  int32_t written = 0;
  if (n == 0 || v3_cpp_obj(stream)->write(stream, text, static_cast<int32_t>(n), &written) != V3_OK ||
      written != static_cast<int32_t>(n)) {
    return kInternalErr;
  }
  return V3_OK;
}

// audio processor
int Channels(v3_speaker_arrangement a) {
  int n = 0;
  for (; a != 0; a &= a - 1) ++n;
  return n;
}
v3_result V3_API SetArrangements(void* self, v3_speaker_arrangement* in, int32_t nin,
                                 v3_speaker_arrangement* out, int32_t nout) {
  Plugin* p = From<1>(self);
  if (nin != 1 || nout != 1 || in == nullptr || out == nullptr || p->engine.active()) return V3_FALSE;
  const int ch = Channels(in[0]);
  if (ch < 1 || ch > TRIEQ_EQ_MAX_CHANNELS || Channels(out[0]) != ch) return V3_FALSE;
  p->channels = ch;
  return V3_OK;
}
v3_result V3_API GetArrangement(void* self, int32_t, int32_t idx, v3_speaker_arrangement* a) {
  if (idx != 0 || a == nullptr) return kInvalidArg;
  const int ch = From<1>(self)->channels;
  if (ch == 1) {
    *a = V3_SPEAKER_M;
  } else {
    *a = ch == 64 ? ~static_cast<v3_speaker_arrangement>(0) : (static_cast<v3_speaker_arrangement>(1) << ch) - 1;
  }
  return V3_OK;
}
v3_result V3_API CanProcess(void*, int32_t size) { return size == V3_SAMPLE_32 ? kOk : kNotImplemented; }
uint32_t V3_API Latency(void*) { return 0; }
v3_result V3_API Setup(void* self, v3_process_setup* setup) {
  if (setup == nullptr || setup->symbolic_sample_size != V3_SAMPLE_32) return kInvalidArg;
  From<1>(self)->rate = setup->sample_rate;
  return V3_OK;
}
v3_result V3_API SetProcessing(void*, v3_bool) { return V3_OK; }
uint32_t V3_API Tail(void*) { return 0; }

v3_result V3_API Process(void* self, v3_process_data* data) {
  Plugin* p = From<1>(self);
  trieq_plugin::Engine& engine = p->engine;
  engine.TakePending();
  const uint32_t frames = data->nframes > 0 ? static_cast<uint32_t>(data->nframes) : 0;
  const bool audio = frames > 0 && data->num_input_buses > 0 && data->num_output_buses > 0 &&
                     data->inputs[0].num_channels == p->channels &&
                     data->outputs[0].num_channels == p->channels &&
                     data->inputs[0].channel_buffers_32 != nullptr &&
                     data->outputs[0].channel_buffers_32 != nullptr;
  // Every queue's points in time order: the earliest next point of any
  // queue is applied first (ties in queue order).
  constexpr int kMaxQueues = 32;
  v3_param_value_queue** queues[kMaxQueues];
  int32_t next[kMaxQueues];
  int nq = 0;
  if (v3_param_changes** changes = data->input_params) {
    const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (int32_t i = 0; i < count && nq < kMaxQueues; ++i) {
      v3_param_value_queue** q = v3_cpp_obj(changes)->get_param_data(changes, i);
      if (q == nullptr || v3_cpp_obj(q)->get_param_id(q) >= static_cast<v3_param_id>(kParamCount)) continue;
      queues[nq] = q;
      next[nq] = 0;
      ++nq;
    }
  }
  uint32_t at = 0;
  for (;;) {
    int best = -1;
    int32_t best_offset = 0;
    double best_value = 0.0;
    for (int k = 0; k < nq; ++k) {
      if (next[k] >= v3_cpp_obj(queues[k])->get_point_count(queues[k])) continue;
      int32_t offset = 0;
      double value = 0.0;
      if (v3_cpp_obj(queues[k])->get_point(queues[k], next[k], &offset, &value) != V3_OK) {
        next[k] = INT32_MAX;
        continue;
      }
      if (best < 0 || offset < best_offset) {
        best = k;
        best_offset = offset;
        best_value = value;
      }
    }
    if (best < 0) break;
    ++next[best];
    const uint32_t t = best_offset <= 0 ? 0 : static_cast<uint32_t>(best_offset) < frames ? static_cast<uint32_t>(best_offset) : frames;
    if (audio && t > at) {
      engine.Run(data->inputs[0].channel_buffers_32, data->outputs[0].channel_buffers_32, at, t - at);
      at = t;
    }
    const int id = static_cast<int>(v3_cpp_obj(queues[best])->get_param_id(queues[best]));
    engine.Set(id, trieq_plugin::ToPlain(id, best_value));
  }
  if (audio && frames > at) {
    engine.Run(data->inputs[0].channel_buffers_32, data->outputs[0].channel_buffers_32, at, frames - at);
  }
  if (audio) data->outputs[0].channel_silence_bitset = 0;
  return V3_OK;
}

// edit controller
v3_result V3_API SetComponentState(void* self, v3_bstream** stream) {
  Plugin* p = From<2>(self);
  double values[kParamCount];
  if (!ReadStream(stream, values)) return kInvalidArg;
  std::memcpy(p->controller_values, values, sizeof values);
  return V3_OK;
}
v3_result V3_API ControllerState(void*, v3_bstream**) { return V3_OK; }
int32_t V3_API ParamCount(void*) { return kParamCount; }
v3_result V3_API ParamInfo(void*, int32_t idx, v3_param_info* info) {
  if (idx < 0 || idx >= kParamCount || info == nullptr) return kInvalidArg;
  std::memset(info, 0, sizeof *info);
  info->param_id = static_cast<v3_param_id>(idx);
  Utf16(info->title, 128, kParams[idx].name);
  Utf16(info->short_title, 128, kParams[idx].symbol);
  Utf16(info->units, 128, kParams[idx].unit);
  info->step_count = 0;
  info->default_normalised_value = trieq_plugin::ToNormalised(idx, kParams[idx].def);
  info->unit_id = 0;
  info->flags = V3_PARAM_CAN_AUTOMATE;
  return V3_OK;
}
v3_result V3_API ValueToString(void*, v3_param_id id, double normalised, v3_str_128 out) {
  if (id >= static_cast<v3_param_id>(kParamCount)) return kInvalidArg;
  char text[64];
  const int i = static_cast<int>(id);
  std::snprintf(text, sizeof text, kParams[i].unit[0] == '\0' ? "%.2f" : kParams[i].logarithmic ? "%.1f" : "%+.1f",
                trieq_plugin::ToPlain(i, normalised));
  Utf16(out, 128, text);
  return V3_OK;
}
v3_result V3_API StringToValue(void*, v3_param_id id, int16_t* in, double* out) {
  if (id >= static_cast<v3_param_id>(kParamCount) || in == nullptr || out == nullptr) return kInvalidArg;
  char text[64];
  std::size_t n = 0;
  for (; n + 1 < sizeof text && in[n] != 0; ++n) text[n] = in[n] > 0 && in[n] < 128 ? static_cast<char>(in[n]) : '?';
  text[n] = '\0';
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return kInvalidArg;
  *out = trieq_plugin::ToNormalised(static_cast<int>(id), v);
  return V3_OK;
}
double V3_API NormToPlain(void*, v3_param_id id, double n) {
  return id < static_cast<v3_param_id>(kParamCount) ? trieq_plugin::ToPlain(static_cast<int>(id), n) : 0.0;
}
double V3_API PlainToNorm(void*, v3_param_id id, double v) {
  return id < static_cast<v3_param_id>(kParamCount) ? trieq_plugin::ToNormalised(static_cast<int>(id), v) : 0.0;
}
double V3_API GetNorm(void* self, v3_param_id id) {
  if (id >= static_cast<v3_param_id>(kParamCount)) return 0.0;
  return trieq_plugin::ToNormalised(static_cast<int>(id), From<2>(self)->controller_values[id]);
}
v3_result V3_API SetNorm(void* self, v3_param_id id, double n) {
  if (id >= static_cast<v3_param_id>(kParamCount)) return kInvalidArg;
  From<2>(self)->controller_values[id] = trieq_plugin::ToPlain(static_cast<int>(id), n);
  return V3_OK;
}
v3_result V3_API SetHandler(void*, v3_component_handler**) { return V3_OK; }
v3_plugin_view** V3_API CreateView(void*, const char*) { return nullptr; }

const ComponentFace kComponent = {
    {QueryFace<0>, RefFace<0>, UnrefFace<0>},
    {Initialize, Terminate},
    {ControllerClassId, IoMode, BusCount, BusInfo, RoutingInfo, ActivateBus, SetActive, SetState, GetState}};
const ProcessorFace kProcessor = {
    {QueryFace<1>, RefFace<1>, UnrefFace<1>},
    {SetArrangements, GetArrangement, CanProcess, Latency, Setup, SetProcessing, Process, Tail}};
const ControllerFace kController = {
    {QueryFace<2>, RefFace<2>, UnrefFace<2>},
    {Initialize, Terminate},
    {SetComponentState, ControllerState, ControllerState, ParamCount, ParamInfo, ValueToString, StringToValue,
     NormToPlain, PlainToNorm, GetNorm, SetNorm, SetHandler, CreateView}};

// factory
struct FactoryFace {
  v3_funknown unknown;
  v3_plugin_factory v1;
  v3_plugin_factory_2 v2;
};
v3_result V3_API FactoryQuery(void* self, const v3_tuid iid, void** obj) {
  if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_plugin_factory_iid) || SameId(iid, v3_plugin_factory_2_iid)) {
    *obj = self;
    return V3_OK;
  }
  *obj = nullptr;
  return kNoInterface;
}
uint32_t V3_API FactoryRef(void*) { return 1; }
v3_result V3_API FactoryInfo(void*, v3_factory_info* info) {
  std::memset(info, 0, sizeof *info);
  std::snprintf(info->vendor, sizeof info->vendor, "trieq");
  info->flags = 0x10;
  return V3_OK;
}
int32_t V3_API ClassCount(void*) { return 1; }
// The fields both class infos have.
template <class Info>
v3_result FillClass(int32_t idx, Info* info) {
  if (idx != 0 || info == nullptr) return kInvalidArg;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  std::snprintf(info->category, sizeof info->category, "Audio Module Class");
  std::snprintf(info->name, sizeof info->name, "trieq");
  return V3_OK;
}
v3_result V3_API ClassInfo(void*, int32_t idx, v3_class_info* info) { return FillClass(idx, info); }
v3_result V3_API ClassInfo2(void*, int32_t idx, v3_class_info_2* info) {
  if (FillClass(idx, info) != V3_OK) return kInvalidArg;
  std::snprintf(info->sub_categories, sizeof info->sub_categories, "Fx|EQ");
  std::snprintf(info->vendor, sizeof info->vendor, "trieq");
  std::snprintf(info->version, sizeof info->version, TRIEQ_PLUGIN_VERSION);
  std::snprintf(info->sdk_version, sizeof info->sdk_version, "VST 3.7");
  return V3_OK;
}
v3_result V3_API CreateInstance(void*, const v3_tuid class_id, const v3_tuid iid, void** obj) {
  *obj = nullptr;
  if (!SameId(class_id, kClassId)) return kNoInterface;
  Plugin* p = new (std::nothrow) Plugin{&kComponent, &kProcessor, &kController, {0}, 2, 44100.0, {}, {}};
  if (p == nullptr) return kNomem;
  for (int id = 0; id < kParamCount; ++id) p->controller_values[id] = kParams[id].def;
  p->refs.store(1);
  const v3_result r = Query(p, iid, obj);
  Unref(p);
  return r;
}

const FactoryFace kFactory = {{FactoryQuery, FactoryRef, FactoryRef},
                              {FactoryInfo, ClassCount, ClassInfo, CreateInstance},
                              {ClassInfo2}};
const FactoryFace* const kFactoryObject = &kFactory;

}  // namespace

// The module's entry points, under their plain names.
#if defined(_WIN32)
#define TRIEQ_VST3_EXPORT extern "C" __declspec(dllexport)
TRIEQ_VST3_EXPORT bool InitDll();
TRIEQ_VST3_EXPORT bool ExitDll();
bool InitDll() { return true; }
bool ExitDll() { return true; }
#else
#define TRIEQ_VST3_EXPORT extern "C" __attribute__((visibility("default")))
TRIEQ_VST3_EXPORT bool ModuleEntry(void*);
TRIEQ_VST3_EXPORT bool ModuleExit();
bool ModuleEntry(void*) { return true; }
bool ModuleExit() { return true; }
#endif
TRIEQ_VST3_EXPORT const void* V3_API GetPluginFactory();
const void* V3_API GetPluginFactory() { return &kFactoryObject; }
