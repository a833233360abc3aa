#include "cli_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace cli_test {

namespace {

std::string ReadText(const std::string& path) { return ReadBytes(path); }

void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat s;
      if (lstat(child.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

namespace {

// The environment trieq gets: this one, with the temporary-file hook loaded
// ahead of everything to do `hook` when it is not empty.
std::vector<std::string> ChildEnvironment(const std::string& hook) {
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!hook.empty() && entry.rfind("LD_PRELOAD=", 0) == 0) continue;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry.substr(13);
      continue;
    }
    env.push_back(entry);
  }
  if (!hook.empty()) {
    env.push_back(std::string("LD_PRELOAD=") + TRIEQ_TEMP_HOOK_PATH);
    env.push_back("TRIEQ_TEMP_HOOK=" + hook);
    // A sanitized trieq otherwise refuses a library loaded ahead of its runtime.
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
  return env;
}

}  // namespace

pid_t StartCli(const std::vector<std::string>& args, const std::string& outFile,
               const std::string& errFile, const std::string& tempHook) {
  // Made before the fork: the child only calls what is safe there.
  std::vector<std::string> env = ChildEnvironment(tempHook);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TRIEQ_CLI_PATH;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    // The program starts as a user's shell starts it: the stopping signals at
    // their default and not blocked, whatever the test runner inherited (a
    // non-interactive shell starts background jobs with SIGINT ignored).
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

CliResult WaitCli(pid_t pid, const std::string& outFile, const std::string& errFile,
                  int seconds) {
  // A program that hangs is killed and fails the test.
  int status = 0;
  bool exited = false;
  for (int i = 0; i < seconds * 1000 && !exited; ++i) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) usleep(1000);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  CliResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = ReadText(outFile);
  r.err = ReadText(errFile);
  unlink(outFile.c_str());
  unlink(errFile.c_str());
  return r;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& tempHook) {
  char outName[] = "/tmp/trieq-cli-out-XXXXXX";
  char errName[] = "/tmp/trieq-cli-err-XXXXXX";
  close(mkstemp(outName));
  close(mkstemp(errName));
  return WaitCli(StartCli(args, outName, errName, tempHook), outName, errName);
}

CliResult RunCliInterruptedAtTemporary(const std::vector<std::string>& args) {
  return RunCli(args, "interrupt");
}

TempDir::TempDir() {
  char name[] = "/tmp/trieq-cli-test-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() { RemoveTree(path_); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  DIR* d = opendir(path_.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<float> TestSignal(int channels, int64_t frames, double amplitude, uint64_t seed) {
  std::vector<float> s(static_cast<size_t>(frames * channels));
  uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
      const double tone = std::sin(2.0 * M_PI * (220.0 + 330.0 * c) * static_cast<double>(i) / 44100.0);
      s[static_cast<size_t>(i * channels + c)] = static_cast<float>(amplitude * (0.5 * noise + 0.5 * tone));
    }
  }
  return s;
}

Audio WriteAudio(const std::string& path, int format, int channels, int sampleRate,
                 const std::vector<float>& samples) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
  return ReadAudio(path);
}

Audio ReadAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  Audio a;
  a.channels = info.channels;
  a.sampleRate = info.samplerate;
  a.format = info.format;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_float(f, a.samples.data(), info.frames);
  a.samples.resize(static_cast<size_t>(got * info.channels));
  sf_close(f);
  return a;
}

std::vector<int32_t> ReadPcm(const std::string& path, int bits) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  std::vector<int32_t> v(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_int(f, v.data(), info.frames);
  v.resize(static_cast<size_t>(got * info.channels));
  sf_close(f);
  for (int32_t& x : v) x >>= (32 - bits);
  return v;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

}  // namespace cli_test
