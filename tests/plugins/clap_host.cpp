// A headless CLAP host: the plugin through its entry, with a host that offers
// no extension at all (a plugin must not need one), every check of the harness.
//   plugin_host_clap PATH/trieq.clap [--speed]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "harness.h"
#include "module.h"

namespace {

using trieq_plugin::kParamCount;

const void* HostExtension(const clap_host_t*, const char*) { return nullptr; }
void HostRequest(const clap_host_t*) {}
const clap_host_t kHost = {CLAP_VERSION_INIT, nullptr, "trieq test host", "trieq", "", "0", HostExtension,
                           HostRequest, HostRequest, HostRequest};

struct EventList {
  std::vector<clap_event_param_value_t> events;
};
uint32_t ListSize(const clap_input_events_t* l) {
  return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
}
const clap_event_header_t* ListGet(const clap_input_events_t* l, uint32_t i) {
  return &static_cast<const EventList*>(l->ctx)->events[i].header;
}
bool TryPush(const clap_output_events_t*, const clap_event_header_t*) { return false; }

struct Buffer {
  std::string data;
  std::size_t read = 0;
};
int64_t Write(const clap_ostream_t* s, const void* p, uint64_t n) {
  static_cast<Buffer*>(s->ctx)->data.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
  return static_cast<int64_t>(n);
}
int64_t Read(const clap_istream_t* s, void* p, uint64_t n) {
  Buffer* b = static_cast<Buffer*>(s->ctx);
  // In pieces of at most 5 bytes, as a host's stream may give them.
  std::size_t k = b->data.size() - b->read;
  if (k > 5) k = 5;
  if (k > n) k = static_cast<std::size_t>(n);
  std::memcpy(p, b->data.data() + b->read, k);
  b->read += k;
  return static_cast<int64_t>(k);
}

class ClapPlugin : public plugin_test::Plugin {
 public:
  explicit ClapPlugin(const char* path) : module_(path) {
    entry_ = static_cast<const clap_plugin_entry_t*>(module_.Symbol("clap_entry"));
    if (entry_ != nullptr && entry_->init(path)) {
      factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
  }
  ~ClapPlugin() override {
    Stop();
    if (entry_ != nullptr) entry_->deinit();
  }
  bool ok() const { return factory_ != nullptr && factory_->get_plugin_count(factory_) == 2; }

  bool Start(double rate, int channels, std::uint32_t max_block) override {
    Stop();
    const char* id = channels == 1 ? "net.trieq.eq.mono" : "net.trieq.eq.stereo";
    plugin_ = factory_->create_plugin(factory_, &kHost, id);
    if (plugin_ == nullptr || !plugin_->init(plugin_)) return false;
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    latency_ = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
    clap_audio_port_info_t info;
    if (params_ == nullptr || state_ == nullptr || latency_ == nullptr || ports == nullptr ||
        !ports->get(plugin_, 0, true, &info) || static_cast<int>(info.channel_count) != channels) {
      return false;
    }
    channels_ = channels;
    list_.events.reserve(64);
    active_ = plugin_->activate(plugin_, rate, 1, max_block) && plugin_->start_processing(plugin_);
    return active_;
  }
  void Stop() override {
    if (plugin_ == nullptr) return;
    if (active_) {
      plugin_->stop_processing(plugin_);
      plugin_->deactivate(plugin_);
    }
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    active_ = false;
  }
  bool Process(float* const* in, float* const* out, std::uint32_t frames, const plugin_test::Event* events,
               std::size_t count) override {
    list_.events.clear();
    for (std::size_t i = 0; i < count; ++i) {
      clap_event_param_value_t e{};
      e.header = {sizeof e, events[i].frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      e.param_id = static_cast<clap_id>(events[i].id);
      e.note_id = -1;
      e.port_index = -1;
      e.channel = -1;
      e.key = -1;
      e.value = events[i].value;
      list_.events.push_back(e);
    }
    const clap_input_events_t input = {&list_, ListSize, ListGet};
    const clap_output_events_t output = {nullptr, TryPush};
    clap_audio_buffer_t ain = {const_cast<float**>(in), nullptr, static_cast<uint32_t>(channels_), 0, 0};
    clap_audio_buffer_t aout = {const_cast<float**>(out), nullptr, static_cast<uint32_t>(channels_), 0, 0};
    clap_process_t proc = {-1, frames, nullptr, &ain, &aout, 1, 1, &input, &output};
    return plugin_->process(plugin_, &proc) == CLAP_PROCESS_CONTINUE;
  }
  std::uint32_t Latency() override { return latency_->get(plugin_); }
  bool SaveState(std::string* out) override {
    Buffer b;
    const clap_ostream_t s = {&b, Write};
    if (!state_->save(plugin_, &s)) return false;
    *out = b.data;
    return true;
  }
  bool LoadState(const std::string& state) override {
    Buffer b{state, 0};
    const clap_istream_t s = {&b, Read};
    // Loaded while active and read back before any block, as a host
    // refreshing its view of the parameters does.
    return state_->load(plugin_, &s);
  }
  bool Values(double values[kParamCount]) override {
    for (int id = 0; id < kParamCount; ++id) {
      if (!params_->get_value(plugin_, static_cast<clap_id>(id), &values[id])) return false;
    }
    return true;
  }
  bool List(plugin_test::ParamReport reports[kParamCount]) override {
    if (params_->count(plugin_) != static_cast<uint32_t>(kParamCount)) return false;
    for (uint32_t i = 0; i < static_cast<uint32_t>(kParamCount); ++i) {
      clap_param_info_t info;
      char text[64];
      if (!params_->get_info(plugin_, i, &info) || info.id != i ||
          !params_->value_to_text(plugin_, i, info.default_value, text, sizeof text)) {
        return false;
      }
      // The unit as the host shows it: what follows the number.
      const char* unit = std::strchr(text, ' ');
      reports[i] = {info.name, unit != nullptr ? unit + 1 : "", info.min_value, info.max_value, info.default_value};
    }
    return true;
  }

 private:
  plugin_test::Module module_;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_latency_t* latency_ = nullptr;
  int channels_ = 0;
  bool active_ = false;
  EventList list_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plugin_host_clap PLUGIN.clap [--speed]\n");
    return 2;
  }
  ClapPlugin plugin(argv[1]);
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s: no CLAP entry with the two plugins\n", argv[1]);
    return 1;
  }
  return plugin_test::Run(plugin, "CLAP", argc, argv);
}
