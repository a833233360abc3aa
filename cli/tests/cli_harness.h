// Running the trieq program from tests, and the audio files they hand it.
#ifndef TRIEQ_CLI_TESTS_CLI_HARNESS_H
#define TRIEQ_CLI_TESTS_CLI_HARNESS_H

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cli_test {

struct CliResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it; 0 when it exited
  std::string out;
  std::string err;
};

// Runs the trieq program with `args` and waits for it. `tempHook`, when
// given, is what a library preloaded into it does as each temporary file is
// made: "interrupt" (SIGINT) or "slow" (20 ms more); see temp_hook.cpp.
CliResult RunCli(const std::vector<std::string>& args, const std::string& tempHook = "");

// Runs it as RunCli does, with SIGINT sent to it the moment it has made a
// temporary file beside an output, before its next step.
CliResult RunCliInterruptedAtTemporary(const std::vector<std::string>& args);

// Starts it without waiting; its output goes to the two files.
pid_t StartCli(const std::vector<std::string>& args, const std::string& outFile,
               const std::string& errFile, const std::string& tempHook = "");
// Waits for a started program, `seconds` at most (then kills it with
// SIGKILL); fills status, signal, out and err.
CliResult WaitCli(pid_t pid, const std::string& outFile, const std::string& errFile,
                  int seconds = 60);

// `head` followed by `tail`: a command line and the options it shares.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail);

// Whether the two hold the same floats, bit for bit (NaNs and -0 included).
bool SameBits(const std::vector<float>& a, const std::vector<float>& b);

// A fresh directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names in it, sorted, hidden ones included.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

struct Audio {
  int channels = 0;
  int sampleRate = 0;
  int format = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
};

// A deterministic test signal in [-amplitude, amplitude]: noise plus a sine.
std::vector<float> TestSignal(int channels, int64_t frames, double amplitude, uint64_t seed);

// Writes with libsndfile; integer formats get the samples rounded, as floats
// exactly representable in them. Returns what was stored, read back.
Audio WriteAudio(const std::string& path, int format, int channels, int sampleRate,
                 const std::vector<float>& samples);
Audio ReadAudio(const std::string& path);
// The samples of a PCM file as the integers stored, right-justified.
std::vector<int32_t> ReadPcm(const std::string& path, int bits);

std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

}  // namespace cli_test

#endif
