// A headless VST3 host over the format's C interface (travesty): the module's
// factory, the component with its processor and controller, parameter
// changes as queues of points at sample offsets, every check of the harness.
//   plugin_host_vst3 PATH/trieq.vst3/Contents/<arch>/<binary> [--speed]
#include <cstdio>
#include <cstring>
#include <string>

#include "harness.h"
#include "module.h"
#include "plugins/vst3/vst3_results.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace {

using namespace trieq_vst3;
using trieq_plugin::kParamCount;

v3_result V3_API NoQuery(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return kNoInterface;
}
uint32_t V3_API NoRef(void*) { return 1; }

// One parameter's points in a block.
struct QueueFace {
  v3_funknown unknown;
  v3_param_value_queue queue;
};
struct Queue {
  const QueueFace* face;
  v3_param_id id;
  int32_t count;
  int32_t offsets[16];
  double values[16];
};
v3_param_id V3_API QueueId(void* self) { return static_cast<Queue*>(self)->id; }
int32_t V3_API QueueCount(void* self) { return static_cast<Queue*>(self)->count; }
v3_result V3_API QueuePoint(void* self, int32_t i, int32_t* offset, double* value) {
  Queue* q = static_cast<Queue*>(self);
  if (i < 0 || i >= q->count) return kInvalidArg;
  *offset = q->offsets[i];
  *value = q->values[i];
  return V3_OK;
}
v3_result V3_API QueueAdd(void*, int32_t, double, int32_t*) { return kNotImplemented; }
const QueueFace kQueueFace = {{NoQuery, NoRef, NoRef}, {QueueId, QueueCount, QueuePoint, QueueAdd}};

struct ChangesFace {
  v3_funknown unknown;
  v3_param_changes changes;
};
struct Changes {
  const ChangesFace* face;
  int32_t count;
  Queue queues[kParamCount];
  Queue* order[kParamCount];
};
int32_t V3_API ChangesCount(void* self) { return static_cast<Changes*>(self)->count; }
v3_param_value_queue** V3_API ChangesData(void* self, int32_t i) {
  Changes* c = static_cast<Changes*>(self);
  return i >= 0 && i < c->count ? reinterpret_cast<v3_param_value_queue**>(c->order[i]) : nullptr;
}
v3_param_value_queue** V3_API ChangesAdd(void*, v3_param_id*, int32_t*) { return nullptr; }
const ChangesFace kChangesFace = {{NoQuery, NoRef, NoRef}, {ChangesCount, ChangesData, ChangesAdd}};

// A memory stream for the state.
struct StreamFace {
  v3_funknown unknown;
  v3_bstream stream;
};
struct Stream {
  const StreamFace* face;
  std::string data;
  std::size_t pos;
};
v3_result V3_API StreamRead(void* self, void* buffer, int32_t n, int32_t* got) {
  Stream* s = static_cast<Stream*>(self);
  std::size_t k = s->data.size() - s->pos;
  if (k > static_cast<std::size_t>(n)) k = static_cast<std::size_t>(n);
  std::memcpy(buffer, s->data.data() + s->pos, k);
  s->pos += k;
  if (got != nullptr) *got = static_cast<int32_t>(k);
  return V3_OK;
}
v3_result V3_API StreamWrite(void* self, void* buffer, int32_t n, int32_t* put) {
  static_cast<Stream*>(self)->data.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
  if (put != nullptr) *put = n;
  return V3_OK;
}
v3_result V3_API StreamSeek(void*, int64_t, int32_t, int64_t*) { return kNotImplemented; }
v3_result V3_API StreamTell(void* self, int64_t* pos) {
  *pos = static_cast<int64_t>(static_cast<Stream*>(self)->pos);
  return V3_OK;
}
const StreamFace kStreamFace = {{NoQuery, NoRef, NoRef}, {StreamRead, StreamWrite, StreamSeek, StreamTell}};

std::string Narrow(const int16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

class Vst3Plugin : public plugin_test::Plugin {
 public:
  explicit Vst3Plugin(const char* path) : module_(path) {
    using Get = v3_plugin_factory** (V3_API*)();
    const auto get = reinterpret_cast<Get>(module_.Symbol("GetPluginFactory"));
    factory_ = get != nullptr ? get() : nullptr;
    v3_class_info info;
    if (factory_ == nullptr || v3_cpp_obj(factory_)->num_classes(factory_) != 1 ||
        v3_cpp_obj(factory_)->get_class_info(factory_, 0, &info) != V3_OK) {
      factory_ = nullptr;
      return;
    }
    std::memcpy(class_id_, info.class_id, sizeof class_id_);
  }
  ~Vst3Plugin() override { Stop(); }
  bool ok() const { return factory_ != nullptr; }

  bool Start(double rate, int channels, std::uint32_t max_block) override {
    Stop();
    void* obj = nullptr;
    if (v3_cpp_obj(factory_)->create_instance(factory_, class_id_, v3_component_iid, &obj) != V3_OK) return false;
    component_ = static_cast<v3_component**>(obj);
    v3_funknown** unknown = reinterpret_cast<v3_funknown**>(component_);
    if ((*unknown)->query_interface(unknown, v3_audio_processor_iid, &obj) != V3_OK) return false;
    processor_ = static_cast<v3_audio_processor**>(obj);
    if ((*unknown)->query_interface(unknown, v3_edit_controller_iid, &obj) != V3_OK) return false;
    controller_ = static_cast<v3_edit_controller**>(obj);
    v3_speaker_arrangement a = channels == 1 ? V3_SPEAKER_M : V3_SPEAKER_L | V3_SPEAKER_R;
    v3_process_setup setup = {V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(max_block), rate};
    if (Initialize() != V3_OK || v3_cpp_obj(processor_)->set_bus_arrangements(processor_, &a, 1, &a, 1) != V3_OK ||
        v3_cpp_obj(processor_)->setup_processing(processor_, &setup) != V3_OK || Component()->set_active(component_, 1) != V3_OK ||
        v3_cpp_obj(processor_)->set_processing(processor_, 1) != V3_OK) {
      return false;
    }
    channels_ = channels;
    return true;
  }
  void Stop() override {
    if (component_ == nullptr) return;
    v3_cpp_obj(processor_)->set_processing(processor_, 0);
    Component()->set_active(component_, 0);
    ComponentFace()->terminate(component_);
    for (void* p : {static_cast<void*>(controller_), static_cast<void*>(processor_), static_cast<void*>(component_)}) {
      if (p != nullptr) (*static_cast<v3_funknown**>(p))->unref(p);
    }
    component_ = nullptr;
    processor_ = nullptr;
    controller_ = nullptr;
  }
  bool Process(float* const* in, float* const* out, std::uint32_t frames, const plugin_test::Event* events,
               std::size_t count) override {
    changes_.face = &kChangesFace;
    changes_.count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int id = events[i].id;
      Queue& q = changes_.queues[id];
      bool listed = false;
      for (int32_t k = 0; k < changes_.count; ++k) listed = listed || changes_.order[k] == &q;
      if (!listed) {
        q = Queue{&kQueueFace, static_cast<v3_param_id>(id), 0, {}, {}};
        changes_.order[changes_.count++] = &q;
      }
      if (q.count == 16) return false;
      q.offsets[q.count] = static_cast<int32_t>(events[i].frame);
      q.values[q.count] = v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, static_cast<v3_param_id>(id),
                                                                        events[i].value);
      // The host tells the controller too, as it does for automation.
      v3_cpp_obj(controller_)->set_parameter_normalised(controller_, static_cast<v3_param_id>(id), q.values[q.count]);
      ++q.count;
    }
    v3_audio_bus_buffers ain{}, aout{};
    ain.num_channels = aout.num_channels = channels_;
    ain.channel_buffers_32 = const_cast<float**>(in);
    aout.channel_buffers_32 = const_cast<float**>(out);
    Changes* changes = &changes_;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(frames);
    data.num_input_buses = data.num_output_buses = frames > 0 ? 1 : 0;
    data.inputs = &ain;
    data.outputs = &aout;
    data.input_params = reinterpret_cast<v3_param_changes**>(changes);
    return v3_cpp_obj(processor_)->process(processor_, &data) == V3_OK;
  }
  std::uint32_t Latency() override { return v3_cpp_obj(processor_)->get_latency_samples(processor_); }
  bool SaveState(std::string* out) override {
    Stream s{&kStreamFace, {}, 0};
    if (Component()->get_state(component_, reinterpret_cast<v3_bstream**>(&s)) != V3_OK) return false;
    *out = s.data;
    return true;
  }
  bool LoadState(const std::string& state) override {
    // As hosts do: the component's state to the component, then to the controller.
    Stream s{&kStreamFace, state, 0};
    Stream c{&kStreamFace, state, 0};
    if (Component()->set_state(component_, reinterpret_cast<v3_bstream**>(&s)) != V3_OK ||
        v3_cpp_obj(controller_)->set_component_state(controller_, reinterpret_cast<v3_bstream**>(&c)) != V3_OK) {
      return false;
    }
    return true;  // read back before any block, as a host saving a project does
  }
  bool Values(double values[kParamCount]) override {
    for (int id = 0; id < kParamCount; ++id) {
      const v3_param_id pid = static_cast<v3_param_id>(id);
      values[id] = v3_cpp_obj(controller_)->normalised_parameter_to_plain(
          controller_, pid, v3_cpp_obj(controller_)->get_parameter_normalised(controller_, pid));
    }
    return true;
  }
  bool List(plugin_test::ParamReport reports[kParamCount]) override {
    if (v3_cpp_obj(controller_)->get_parameter_count(controller_) != kParamCount) return false;
    for (int32_t i = 0; i < kParamCount; ++i) {
      v3_param_info info;
      if (v3_cpp_obj(controller_)->get_parameter_info(controller_, i, &info) != V3_OK ||
          info.param_id != static_cast<v3_param_id>(i)) {
        return false;
      }
      const auto plain = [&](double n) { return v3_cpp_obj(controller_)->normalised_parameter_to_plain(controller_, info.param_id, n); };
      reports[i] = {Narrow(info.title), Narrow(info.units), plain(0.0), plain(1.0), plain(info.default_normalised_value)};
    }
    return true;
  }
  // A plain value reaches the processor as its normalised value.
  double Applied(int id, double plain) const override {
    return trieq_plugin::ToPlain(id, trieq_plugin::ToNormalised(id, plain));
  }

 private:
  v3_component* Component() { return v3_cpp_obj(component_); }
  v3_plugin_base* ComponentFace() {
    return reinterpret_cast<v3_plugin_base*>(reinterpret_cast<char*>(*component_) + sizeof(v3_funknown));
  }
  v3_result Initialize() { return ComponentFace()->initialize(component_, nullptr); }

  plugin_test::Module module_;
  v3_plugin_factory** factory_ = nullptr;
  v3_tuid class_id_ = {};
  v3_component** component_ = nullptr;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  int channels_ = 0;
  Changes changes_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plugin_host_vst3 BINARY [--speed]\n");
    return 2;
  }
  Vst3Plugin plugin(argv[1]);
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s: no VST3 factory with one class\n", argv[1]);
    return 1;
  }
  return plugin_test::Run(plugin, "VST3", argc, argv);
}
