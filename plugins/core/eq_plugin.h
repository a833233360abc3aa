// What the three plugin formats share: the parameters, their mapping, the
// state's text and the engine that runs trieq_eq between parameter changes.
// Every format's code is a thin layer over this.
#ifndef TRIEQ_PLUGINS_CORE_EQ_PLUGIN_H
#define TRIEQ_PLUGINS_CORE_EQ_PLUGIN_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <trieq/trieq_eq.h>

namespace trieq_plugin {

enum ParamId {
  kLowFreq = 0,
  kLowGain,
  kHighFreq,
  kHighGain,
  kPeakFreq,
  kPeakGain,
  kPeakSharpness,
  kParamCount
};

struct ParamInfo {
  const char* symbol;  // LV2 port symbol, CLAP module-less name key, state key
  const char* name;
  const char* unit;    // "Hz", "dB", "" (sharpness has none)
  double min;
  double max;
  double def;
  bool logarithmic;
};

extern const ParamInfo kParams[kParamCount];

// A value into the parameter's range: clamped; NaN gives the default.
double ClampParam(int id, double value);
// Normalised 0..1 (VST3) to the plain value and back. Frequencies map
// logarithmically, 20 * 1000^n Hz, through the library's own 10^x, so the
// same normalised value gives the same plain bits on every build.
double ToPlain(int id, double normalised);
double ToNormalised(int id, double plain);

// The state: text, one "symbol=XXXXXXXXXXXXXXXX" line a parameter after the
// header line, each value the 16 hexadecimal digits of its IEEE double, so
// that it round-trips exactly and reads the same on every system.
constexpr std::size_t kStateMaxBytes = 512;
// Writes the state (no terminating zero); returns its length, or 0 if cap is
// too small.
std::size_t WriteState(const double values[kParamCount], char* out, std::size_t cap);
// Reads a state into values; false (values untouched) unless it is one this
// code wrote: the header, then every parameter once, in range.
bool ReadState(const char* text, std::size_t length, double values[kParamCount]);

// One plugin instance's audio side. Set, Run and TakePending are for the audio
// thread and allocate nothing, lock nothing and call the system never;
// Activate and Deactivate allocate and free.
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Makes the equaliser at this rate for this many channels (1 to 64) and
  // designs every band from the current values; false without memory or for
  // arguments the library refuses.
  bool Activate(double sample_rate, int channels);
  void Deactivate();
  bool active() const { return eq_ != nullptr; }
  int channels() const { return channels_; }

  // Sets one parameter (clamped) and, when active, re-designs its band with
  // the band's current values. A design the library refuses leaves the band
  // as it was (the value is kept and the next change of the band tries again).
  void Set(int id, double value);
  // The value the engine has, or one posted and not yet taken: what the
  // host set last. For the thread that posts.
  double Get(int id) const;
  void SetAll(const double values[kParamCount]);

  // Filters frames [offset, offset + frames) of the host's channel buffers
  // (in may equal out); history runs on between calls.
  void Run(const float* const* in, float* const* out, std::uint32_t offset, std::uint32_t frames);
  void Reset();

  // From another thread than the audio one (a state loaded while active):
  // the values are handed over without a lock and applied by the audio
  // thread's next TakePending.
  void Post(const double values[kParamCount]);
  void TakePending();

 private:
  void Design(int band_param);

  static constexpr std::uint32_t kChunk = 256;
  trieq_eq* eq_ = nullptr;
  float* scratch_ = nullptr;
  int channels_ = 0;
  double values_[kParamCount];
  // 0 empty, 1 posted, 2 being written, 3 being applied.
  std::atomic<int> pending_state_{0};
  double pending_[kParamCount];
};

}  // namespace trieq_plugin

#endif
