// A headless LV2 host without lilv, as on Windows where Debian has none: the
// bundle's binary loaded, lv2_descriptor asked for the two URIs, the plugin
// instantiated without any feature, and the ports connected by the indices
// of the bundle's description (the parameters in their order, then the
// inputs, then the outputs; plugin_lv2_ttl holds the description to that
// layout). The host keeps the control ports' values, so a session's state is
// theirs, written as the plugins' state text.
//   plugin_host_lv2_direct BUNDLE/BINARY [--speed]
#include <cstdio>
#include <cstring>
#include <string>

#include <lv2/core/lv2.h>

#include "harness.h"
#include "module.h"

namespace {

using trieq_plugin::kParamCount;
using trieq_plugin::kParams;

class Lv2DirectPlugin : public plugin_test::Plugin {
 public:
  explicit Lv2DirectPlugin(const char* binary) : module_(binary), bundle_(binary) {
    const std::size_t slash = bundle_.find_last_of("/\\");
    bundle_ = slash == std::string::npos ? std::string(".") : bundle_.substr(0, slash + 1);
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(module_.Symbol("lv2_descriptor"));
    for (uint32_t i = 0; entry != nullptr; ++i) {
      const LV2_Descriptor* d = entry(i);
      if (d == nullptr) break;
      if (std::strcmp(d->URI, "urn:trieq:eq:mono") == 0) mono_ = d;
      if (std::strcmp(d->URI, "urn:trieq:eq:stereo") == 0) stereo_ = d;
    }
  }
  ~Lv2DirectPlugin() override { Stop(); }
  bool ok() const { return mono_ != nullptr && stereo_ != nullptr; }

  bool Start(double rate, int channels, std::uint32_t) override {
    Stop();
    descriptor_ = channels == 1 ? mono_ : stereo_;
    const LV2_Feature* none[] = {nullptr};
    handle_ = descriptor_->instantiate(descriptor_, rate, bundle_.c_str(), none);
    if (handle_ == nullptr) return false;
    channels_ = channels;
    for (int id = 0; id < kParamCount; ++id) {
      controls_[id] = static_cast<float>(kParams[id].def);
      descriptor_->connect_port(handle_, static_cast<uint32_t>(id), &controls_[id]);
    }
    if (descriptor_->activate != nullptr) descriptor_->activate(handle_);
    return true;
  }
  void Stop() override {
    if (handle_ == nullptr) return;
    if (descriptor_->deactivate != nullptr) descriptor_->deactivate(handle_);
    descriptor_->cleanup(handle_);
    handle_ = nullptr;
  }
  bool Process(float* const* in, float* const* out, std::uint32_t frames, const plugin_test::Event* events,
               std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) controls_[events[i].id] = static_cast<float>(events[i].value);
    for (int c = 0; c < channels_; ++c) {
      descriptor_->connect_port(handle_, static_cast<uint32_t>(kParamCount + c), in[c]);
      descriptor_->connect_port(handle_, static_cast<uint32_t>(kParamCount + channels_ + c), out[c]);
    }
    if (frames > 0) descriptor_->run(handle_, frames);
    return true;
  }
  // The layout has no latency port: the delay measured must be 0.
  std::uint32_t Latency() override { return 0; }
  bool SaveState(std::string* out) override {
    double values[kParamCount];
    char text[trieq_plugin::kStateMaxBytes];
    for (int id = 0; id < kParamCount; ++id) values[id] = controls_[id];
    const std::size_t n = trieq_plugin::WriteState(values, text, sizeof text);
    out->assign(text, n);
    return n > 0;
  }
  bool LoadState(const std::string& state) override {
    double values[kParamCount];
    if (!trieq_plugin::ReadState(state.data(), state.size(), values)) return false;
    for (int id = 0; id < kParamCount; ++id) controls_[id] = static_cast<float>(values[id]);
    return true;
  }
  bool Values(double values[kParamCount]) override {
    for (int id = 0; id < kParamCount; ++id) values[id] = controls_[id];
    return true;
  }
  // Names, units and ranges are in the description, which this host does not
  // read (plugin_lv2_ttl checks them on Linux).
  bool List(plugin_test::ParamReport[kParamCount]) override { return false; }
  bool Lists() const override { return false; }
  double Applied(int, double plain) const override { return static_cast<float>(plain); }
  bool ChangesAtBlockStart() const override { return true; }
  bool UsesOwnState() const override { return false; }

 private:
  plugin_test::Module module_;
  std::string bundle_;
  const LV2_Descriptor* mono_ = nullptr;
  const LV2_Descriptor* stereo_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
  LV2_Handle handle_ = nullptr;
  int channels_ = 0;
  float controls_[kParamCount] = {};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plugin_host_lv2_direct BUNDLE/BINARY [--speed]\n");
    return 2;
  }
  Lv2DirectPlugin plugin(argv[1]);
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s: no lv2_descriptor with the two plugins\n", argv[1]);
    return 1;
  }
  return plugin_test::Run(plugin, "LV2 (direct)", argc, argv);
}
