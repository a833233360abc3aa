// What a run ended at each step of putting its outputs in place leaves on
// the disk (a crash, not a signal trieq can handle: SIGKILL), and the order
// of those steps: no output renamed before its flush, every folder flushed
// after its renames.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace cli_test {
namespace {

constexpr int kRate = 44100;
constexpr int kFiles = 6;
const std::vector<std::string> kBand = {"--peak", "1k:5:3", "-q"};

// Whether `name` is one of trieq's temporaries: ".trieq-" and six more.
bool IsTempName(const std::string& name) {
  return name.size() == 13 && name.rfind(".trieq-", 0) == 0;
}

// The names in `path`, hidden ones included.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// The inputs in `dir`/in, and what trieq makes of each, in `dir`/new.
struct Batch {
  std::vector<std::string> inputs;
  std::map<std::string, std::string> fresh;  // output name -> its bytes
};

Batch MakeBatch(const TempDir& dir) {
  Batch b;
  EXPECT_EQ(system(("mkdir " + dir / "in" + " " + dir / "new").c_str()), 0);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".wav";
    WriteAudio(dir / "in/" + name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate,
               TestSignal(2, 20000 + 3000 * i, 0.5, i + 1));
    b.inputs.push_back(dir / "in/" + name);
  }
  const CliResult r = RunCli(Args(Args({"process"}, b.inputs), Args({"-o", dir / "new"}, kBand)));
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".wav";
    b.fresh[name] = ReadBytes(dir / "new/" + name);
  }
  return b;
}

TEST(Crash, EveryNameHoldsItsOldFileOrItsNewOneWholeAndOnlyTemporariesAreLeft) {
  TempDir dir;
  const Batch batch = MakeBatch(dir);
  struct Case {
    std::string hook;  // temp_hook.cpp's kill:CALL:N
    bool force;        // OUTs there before (replaced by rename) or none (linked)
    int fewestNew, mostNew;
  } const cases[] = {
      {"kill:mkstemp:1", true, 0, 0},    // the first temporary made
      {"kill:mkstemp:5", true, 0, 4},    // several written, some maybe in place
      {"kill:fdatasync:1", true, 0, 0},  // the first group finished, none flushed
      {"kill:fdatasync:2", true, 0, 1},  // (maybe a group of one before)
      {"kill:rename:1", true, 0, 0},     // flushed, none renamed
      {"kill:rename:4", true, 3, 3},     // in the middle of the renames
      {"kill:fsync:1", true, 1, kFiles},  // renamed, the folder not yet flushed
      {"kill:link:3", false, 2, 2},      // new names, without -f
      {"kill:fsync:1", false, 1, kFiles},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook + (c.force ? " -f" : ""));
    const std::string out = dir / ("out" + std::to_string(round++));
    ASSERT_EQ(system(("mkdir " + out).c_str()), 0);
    std::map<std::string, std::string> old;
    if (c.force) {
      for (const auto& f : batch.fresh) {
        old[f.first] = "the old " + f.first + ", not audio";
        std::ofstream(out + "/" + f.first) << old[f.first];
      }
    }
    std::vector<std::string> args = Args(Args({"process"}, batch.inputs), {"-o", out, "-j", "3"});
    if (c.force) args.push_back("-f");
    const CliResult r = RunCli(Args(args, kBand), c.hook);
    ASSERT_EQ(r.signal, SIGKILL) << "the step was never reached: " << r.status << " " << r.err;

    int fresh = 0, temps = 0;
    std::set<std::string> names;
    for (const std::string& name : ListDir(out)) {
      if (IsTempName(name)) {
        ++temps;
        continue;
      }
      names.insert(name);
      ASSERT_EQ(batch.fresh.count(name), 1u) << name;
      const std::string bytes = ReadBytes(out + "/" + name);
      if (bytes == batch.fresh.at(name)) {
        ++fresh;
      } else {
        EXPECT_TRUE(c.force && bytes == old.at(name)) << name << ": neither old nor new whole";
      }
    }
    EXPECT_GE(fresh, c.fewestNew);
    EXPECT_LE(fresh, c.mostNew);
    // With -f every name is there throughout; without it, only the new ones.
    EXPECT_EQ(static_cast<int>(names.size()), c.force ? kFiles : fresh);
    // Killed before any rename, at least the temporary at hand is left.
    if (c.mostNew == 0) {
      EXPECT_GE(temps, 1);
    }

    // The cleanup docs/robustness.md gives takes the temporaries and nothing else.
    ASSERT_EQ(system(("find " + out + " -maxdepth 1 -type f -name '.trieq-\?\?\?\?\?\?' -delete").c_str()), 0);
    const std::vector<std::string> left = ListDir(out);
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), names);
    // And the same batch again puts every new file in place.
    const CliResult again = RunCli(Args(Args(Args({"process"}, batch.inputs), {"-o", out, "-f"}), kBand));
    ASSERT_EQ(again.status, 0) << again.err;
    for (const auto& f : batch.fresh) EXPECT_EQ(ReadBytes(out + "/" + f.first), f.second);
  }
}

// The steps as the hook logs them: each temporary flushed before it is
// renamed, and its folder flushed after the rename, before the run ends.
TEST(Crash, NoOutputIsRenamedBeforeItsFlushAndEachFolderIsFlushedAfter) {
  TempDir dir;
  const Batch batch = MakeBatch(dir);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const std::string out = dir / (std::string("out-j") + jobs);
    const std::string log = dir / (std::string("log-j") + jobs);
    ASSERT_EQ(system(("mkdir " + out).c_str()), 0);
    setenv("TRIEQ_HOOK_LOG", log.c_str(), 1);
    const CliResult r =
        RunCli(Args(Args(Args({"process"}, batch.inputs), {"-o", out, "-j", jobs}), kBand), "log");
    unsetenv("TRIEQ_HOOK_LOG");
    ASSERT_EQ(r.status, 0) << r.err;

    std::ifstream in(log);
    std::set<std::string> flushed;
    int placed = 0, unflushedFolder = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string call, from, to;
      words >> call >> from >> to;
      if (call == "fdatasync") flushed.insert(from);
      if (call == "link" || call == "rename") {
        EXPECT_EQ(flushed.count(from), 1u) << "put in place before its flush: " << line;
        ++placed;
        ++unflushedFolder;
      }
      if (call == "fsync" && from == out) unflushedFolder = 0;
    }
    EXPECT_EQ(placed, kFiles);
    EXPECT_EQ(unflushedFolder, 0) << "the last names never flushed";
    for (const auto& f : batch.fresh) EXPECT_EQ(ReadBytes(out + "/" + f.first), f.second);
  }
}

}  // namespace
}  // namespace cli_test
