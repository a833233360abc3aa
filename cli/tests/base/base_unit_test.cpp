// The rules of base/ called directly: path names, the escaping of names,
// the distance between words.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/command.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/paths.h"

namespace trieq_cli {
namespace {

// ------------------------------------------------------ paths

TEST(Paths, FolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* extension;
  } const cases[] = {
      {"a.wav", ".", "a.wav", "wav"},        {"/a.WAV", "/", "a.WAV", "wav"},
      {"d/a.flac", "d", "a.flac", "flac"},   {"/x/y/z.tar.gz", "/x/y", "z.tar.gz", "gz"},
      {"dir.wav/out", "dir.wav", "out", ""}, {"noext", ".", "noext", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  }
}

TEST(Messages, EditDistanceCountsInsertionsDeletionsReplacementsAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  const Case cases[] = {
      {"", "", 0},         {"abc", "abc", 0},   {"", "abc", 3},        {"lowshelf", "low-shelf", 1},
      {"qiuet", "quiet", 1}, {"kitten", "sitting", 3}, {"ca", "abc", 3}, {"shelf", "sehlf", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
  EXPECT_EQ(LooksLikeOption("-6"), false);
  EXPECT_EQ(LooksLikeOption("-1.5e3"), false);
  EXPECT_EQ(LooksLikeOption("-q"), true);
  EXPECT_EQ(LooksLikeOption("-"), false);
}

TEST(Messages, OneLineEscapesOnlyControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name.wav: exists", "plain/name.wav: exists"},
      {"a\nb", "a\\nb"},
      {"tab\there\r", "tab\\there\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"caf\xc3\xa9 \\ 'q'", "caf\xc3\xa9 \\ 'q'"},  // UTF-8 and backslashes as they are
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace trieq_cli
