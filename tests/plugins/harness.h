// The plugin test hosts' shared part: a plugin of any format behind one
// small interface, driven through the same checks against trieq_eq.
#ifndef TRIEQ_TESTS_PLUGINS_HARNESS_H
#define TRIEQ_TESTS_PLUGINS_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/core/eq_plugin.h"

namespace plugin_test {

// A parameter change, at a frame of the block (in Process) or of the stream.
struct Event {
  std::uint32_t frame;
  int id;
  double value;  // plain
};

struct ParamReport {
  std::string name;
  std::string unit;
  double min;
  double max;
  double def;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Loads a fresh instance for this many channels and activates it.
  virtual bool Start(double rate, int channels, std::uint32_t max_block) = 0;
  virtual void Stop() = 0;
  // One block; events sorted, frames within the block.
  virtual bool Process(float* const* in, float* const* out, std::uint32_t frames, const Event* events,
                       std::size_t count) = 0;
  virtual std::uint32_t Latency() = 0;
  virtual bool SaveState(std::string* out) = 0;
  virtual bool LoadState(const std::string& state) = 0;
  // The plugin's current plain values, as its format reports them.
  virtual bool Values(double values[trieq_plugin::kParamCount]) = 0;
  virtual bool List(ParamReport reports[trieq_plugin::kParamCount]) = 0;
  // Hosts that read no description have no list.
  virtual bool Lists() const { return true; }
  // The plain value the plugin applies for a timeline's value (what the
  // format's own representation makes of it).
  virtual double Applied(int /*id*/, double plain) const { return plain; }
  // Formats that apply a change at the block's first frame.
  virtual bool ChangesAtBlockStart() const { return false; }
  // The format's own encoded state of these values (the portability check),
  // or empty where the format's host keeps the state.
  virtual bool UsesOwnState() const { return true; }
};

// Runs every check on the plugin; argv may hold --speed (the timing table
// only), --save-state FILE (the state after the timeline, written to FILE)
// or --load-state FILE (such a state, made on any system, loaded and held to
// the timeline's values). Returns the process's exit status.
int Run(Plugin& plugin, const char* format, int argc, char** argv);

// Counts heap calls while counting is on (Linux builds; elsewhere -1).
void CountHeap(bool on);
long HeapCalls();

}  // namespace plugin_test

#endif
