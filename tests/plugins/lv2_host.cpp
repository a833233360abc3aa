// A headless LV2 host through lilv: the bundle loaded, the plugin found by
// URI and instantiated without any feature, control ports written before each
// run (LV2 has no change inside a call), the session's state made and
// restored by lilv as a host saves it. Also the bundle's own checks that a
// validator does not make (--check-ttl).
//   plugin_host_lv2 BUNDLE/ [--speed]
//   plugin_host_lv2 --check-ttl BUNDLE/
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using trieq_plugin::kParamCount;
using trieq_plugin::kParams;

std::map<std::string, LV2_URID>& Uris() {
  static std::map<std::string, LV2_URID> uris;
  return uris;
}
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}
LV2_URID Map(LV2_URID_Map_Handle, const char* uri) {
  auto it = Uris().find(uri);
  if (it != Uris().end()) return it->second;
  Names().push_back(uri);
  return Uris()[uri] = static_cast<LV2_URID>(Names().size());
}
const char* Unmap(LV2_URID_Unmap_Handle, LV2_URID urid) {
  return urid >= 1 && urid <= Names().size() ? Names()[urid - 1].c_str() : nullptr;
}

struct World {
  explicit World(const char* bundle) : world(lilv_world_new()) {
    std::string path = bundle;
    if (path.empty() || path.back() != '/') path += '/';
    LilvNode* uri = lilv_new_file_uri(world, nullptr, path.c_str());
    lilv_world_load_bundle(world, uri);
    lilv_node_free(uri);
  }
  ~World() { lilv_world_free(world); }
  const LilvPlugin* Find(const char* uri) const {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return p;
  }
  LilvWorld* world;
};

float PortFloat(const LilvPlugin* plugin, const LilvPort* port, LilvWorld* world, const char* pred) {
  LilvNode* p = lilv_new_uri(world, pred);
  LilvNodes* values = lilv_port_get_value(plugin, port, p);
  const float v = values != nullptr && lilv_nodes_size(values) == 1 ? lilv_node_as_float(lilv_nodes_get_first(values)) : NAN;
  lilv_nodes_free(values);
  lilv_node_free(p);
  return v;
}

// The faults a validator lets through: every port's index unique and
// within the port count, the layout the binary expects (the parameters in
// their order, then the inputs, then the outputs), each control's default
// within its range, and the ranges and defaults those of the code.
int CheckTtl(const char* bundle) {
  World w(bundle);
  int faults = 0;
  int found = 0;
  for (const char* uri : {"urn:trieq:eq:mono", "urn:trieq:eq:stereo"}) {
    const LilvPlugin* plugin = w.Find(uri);
    if (plugin == nullptr) continue;
    ++found;
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    const uint32_t channels = (ports - static_cast<uint32_t>(kParamCount)) / 2;
    std::vector<int> seen(ports, 0);
    LilvNode* control = lilv_new_uri(w.world, LILV_URI_CONTROL_PORT);
    LilvNode* audio = lilv_new_uri(w.world, LILV_URI_AUDIO_PORT);
    LilvNode* input = lilv_new_uri(w.world, LILV_URI_INPUT_PORT);
    // lilv files ports by index; read the indices themselves from the data.
    LilvNode* index_pred = lilv_new_uri(w.world, LV2_CORE__index);
    LilvNode* port_pred = lilv_new_uri(w.world, LV2_CORE__port);
    LilvNodes* port_nodes = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), port_pred, nullptr);
    LILV_FOREACH(nodes, it, port_nodes) {
      LilvNodes* idx = lilv_world_find_nodes(w.world, lilv_nodes_get(port_nodes, it), index_pred, nullptr);
      const int i = idx != nullptr && lilv_nodes_size(idx) == 1 ? lilv_node_as_int(lilv_nodes_get_first(idx)) : -1;
      if (i < 0 || static_cast<uint32_t>(i) >= ports || seen[static_cast<std::size_t>(i)]++ != 0) {
        std::printf("  %s: a port with index %d of %u ports (missing, out of range or twice)\n", uri, i, ports);
        ++faults;
      }
      lilv_nodes_free(idx);
    }
    lilv_nodes_free(port_nodes);
    if (ports != static_cast<uint32_t>(kParamCount) + 2 * channels || channels < 1 || channels > 2) {
      std::printf("  %s: %u ports, not %d controls and as many inputs as outputs\n", uri, ports, kParamCount);
      ++faults;
    }
    for (uint32_t i = 0; i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      if (port == nullptr) continue;
      const bool is_control = lilv_port_is_a(plugin, port, control);
      const bool want_control = i < static_cast<uint32_t>(kParamCount);
      const bool want_input = want_control || i < static_cast<uint32_t>(kParamCount) + channels;
      if (is_control != want_control || lilv_port_is_a(plugin, port, audio) == want_control ||
          lilv_port_is_a(plugin, port, input) != want_input) {
        std::printf("  %s: port %u is not of the kind the binary takes there\n", uri, i);
        ++faults;
        continue;
      }
      if (!is_control) continue;
      const float lo = PortFloat(plugin, port, w.world, LV2_CORE__minimum);
      const float hi = PortFloat(plugin, port, w.world, LV2_CORE__maximum);
      const float def = PortFloat(plugin, port, w.world, LV2_CORE__default);
      const char* sym = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      if (!(def >= lo && def <= hi)) {
        std::printf("  %s: port %u (%s): default %g outside %g .. %g\n", uri, i, sym, double(def), double(lo), double(hi));
        ++faults;
      }
      const trieq_plugin::ParamInfo& p = kParams[i];
      if (std::strcmp(sym, p.symbol) != 0 || double(lo) != p.min || double(hi) != p.max || double(def) != p.def) {
        std::printf("  %s: port %u (%s) is not the code's %s %g .. %g default %g\n", uri, i, sym, p.symbol, p.min,
                    p.max, p.def);
        ++faults;
      }
    }
    for (LilvNode* n : {control, audio, input, index_pred, port_pred}) lilv_node_free(n);
  }
  if (found != 2) {
    std::printf("  %d of the 2 plugins in the bundle\n", found);
    ++faults;
  }
  std::printf("%s: %d fault(s) in the descriptions\n", bundle, faults);
  return faults == 0 ? 0 : 1;
}

class Lv2Plugin : public plugin_test::Plugin {
 public:
  explicit Lv2Plugin(const char* bundle) : world_(bundle) {
    map_ = {nullptr, Map};
    unmap_ = {nullptr, Unmap};
    map_feature_ = {LV2_URID__map, &map_};
    unmap_feature_ = {LV2_URID__unmap, &unmap_};
  }
  ~Lv2Plugin() override { Stop(); }
  bool ok() const { return world_.Find("urn:trieq:eq:stereo") != nullptr && world_.Find("urn:trieq:eq:mono") != nullptr; }

  bool Start(double rate, int channels, std::uint32_t) override {
    Stop();
    plugin_ = world_.Find(channels == 1 ? "urn:trieq:eq:mono" : "urn:trieq:eq:stereo");
    // No feature offered: the plugin must need none.
    const LV2_Feature* none[] = {nullptr};
    instance_ = plugin_ != nullptr ? lilv_plugin_instantiate(plugin_, rate, none) : nullptr;
    if (instance_ == nullptr) return false;
    channels_ = channels;
    for (int id = 0; id < kParamCount; ++id) {
      controls_[id] = static_cast<float>(kParams[id].def);
      lilv_instance_connect_port(instance_, static_cast<uint32_t>(id), &controls_[id]);
    }
    lilv_instance_activate(instance_);
    return true;
  }
  void Stop() override {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
    instance_ = nullptr;
  }
  bool Process(float* const* in, float* const* out, std::uint32_t frames, const plugin_test::Event* events,
               std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) controls_[events[i].id] = static_cast<float>(events[i].value);
    for (int c = 0; c < channels_; ++c) {
      lilv_instance_connect_port(instance_, static_cast<uint32_t>(kParamCount + c), in[c]);
      lilv_instance_connect_port(instance_, static_cast<uint32_t>(kParamCount + channels_ + c), out[c]);
    }
    if (frames > 0) lilv_instance_run(instance_, frames);
    return true;
  }
  std::uint32_t Latency() override {
    // The plugin reports latency by the TTL's reportsLatency port; it has none.
    return lilv_plugin_has_latency(plugin_) ? 0xFFFFFFFFu : 0u;
  }
  bool SaveState(std::string* out) override {
    LilvState* state = lilv_state_new_from_instance(plugin_, instance_, &map_, nullptr, nullptr, nullptr, nullptr,
                                                    GetValue, this, 0, nullptr);
    if (state == nullptr) return false;
    char* text = lilv_state_to_string(world_.world, &map_, &unmap_, state, "urn:trieq:test:state", nullptr);
    lilv_state_free(state);
    if (text == nullptr) return false;
    *out = text;
    lilv_free(text);
    return true;
  }
  bool LoadState(const std::string& text) override {
    LilvState* state = lilv_state_new_from_string(world_.world, &map_, text.c_str());
    if (state == nullptr) return false;
    const LV2_Feature* features[] = {&map_feature_, &unmap_feature_, nullptr};
    lilv_state_restore(state, instance_, SetValue, this, 0, features);
    lilv_state_free(state);
    return true;
  }
  bool Values(double values[kParamCount]) override {
    for (int id = 0; id < kParamCount; ++id) values[id] = controls_[id];
    return true;
  }
  bool List(plugin_test::ParamReport reports[kParamCount]) override {
    LilvNode* unit_pred = lilv_new_uri(world_.world, "http://lv2plug.in/ns/extensions/units#unit");
    for (uint32_t i = 0; i < static_cast<uint32_t>(kParamCount); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
      LilvNode *def = nullptr, *lo = nullptr, *hi = nullptr;
      lilv_port_get_range(plugin_, port, &def, &lo, &hi);
      LilvNode* name = lilv_port_get_name(plugin_, port);
      LilvNodes* units = lilv_port_get_value(plugin_, port, unit_pred);
      std::string unit;
      if (units != nullptr && lilv_nodes_size(units) == 1) {
        const std::string u = lilv_node_as_uri(lilv_nodes_get_first(units));
        unit = u.substr(u.find('#') + 1) == "hz" ? "Hz" : u.substr(u.find('#') + 1) == "db" ? "dB" : u;
      }
      reports[i] = {lilv_node_as_string(name), unit, lilv_node_as_float(lo), lilv_node_as_float(hi),
                    lilv_node_as_float(def)};
      for (LilvNode* n : {def, lo, hi, name}) lilv_node_free(n);
      lilv_nodes_free(units);
    }
    lilv_node_free(unit_pred);
    return true;
  }
  double Applied(int, double plain) const override { return static_cast<float>(plain); }
  bool ChangesAtBlockStart() const override { return true; }
  bool UsesOwnState() const override { return false; }

 private:
  static const void* GetValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    Lv2Plugin* self = static_cast<Lv2Plugin*>(data);
    for (int id = 0; id < kParamCount; ++id) {
      if (std::strcmp(symbol, kParams[id].symbol) != 0) continue;
      *size = sizeof(float);
      *type = Map(nullptr, "http://lv2plug.in/ns/ext/atom#Float");
      return &self->controls_[id];
    }
    return nullptr;
  }
  static void SetValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
    Lv2Plugin* self = static_cast<Lv2Plugin*>(data);
    for (int id = 0; id < kParamCount; ++id) {
      if (std::strcmp(symbol, kParams[id].symbol) == 0 && size == sizeof(float)) {
        std::memcpy(&self->controls_[id], value, sizeof(float));
      }
    }
  }

  World world_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
  LV2_Feature map_feature_;
  LV2_Feature unmap_feature_;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  int channels_ = 0;
  float controls_[kParamCount] = {};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--check-ttl") == 0) return CheckTtl(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: plugin_host_lv2 BUNDLE [--speed] | --check-ttl BUNDLE\n");
    return 2;
  }
  Lv2Plugin plugin(argv[1]);
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s: not a bundle with the two plugins\n", argv[1]);
    return 1;
  }
  return plugin_test::Run(plugin, "LV2", argc, argv);
}
