// The rules of app/ called directly: the command line's refusals in the
// program's words, the outputs of many files, streams up to the limit.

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

#include "app/batch.h"
#include "app/process.h"
#include "audio/dither.h"
#include "audio/output_capacity.h"
#include "audio/output_file.h"
#include "audio/sample_conversion.h"
#include "audio/sample_formats.h"
#include "audio/sample_stats.h"
#include "base/command.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/paths.h"
#include "equaliser/design_checks.h"
#include "equaliser/equaliser_host.h"
#include "equaliser/option_parsing.h"
#include "files/fd_sink.h"
#include "files/sndfile_messages.h"

namespace trieq_cli {
namespace {

TEST(ManyFiles, EachOutputIsNamedAfterItsInput) {
  struct Case {
    const char* in;
    const char* dir;
    const char* container;
    const char* expected;
  } const cases[] = {
      {"a/b/song.wav", "out", "", "out/song.wav"},
      {"song.wav", "out/", "", "out/song.wav"},
      {"a/song.wav", "out", "flac", "out/song.flac"},
      {"a/song.final.wav", "out", "mp3", "out/song.final.mp3"},
      {"a/noext", "out", "ogg", "out/noext.ogg"},
      {"a/.hidden", "out", "wav", "out/.hidden.wav"},  // a leading dot is the name, not an extension
      {"a.d/noext", "/", "au", "/noext.au"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchOutputPath(c.in, c.dir, c.container), c.expected) << c.in;
  }
}

// ------------------------------------------------------ streams of unknown length

// A 16-bit mono WAV of `frames` frames through a FIFO, its header's sizes the
// placeholder that writers which cannot seek back put in.
void FeedPlaceholderWav(const std::string& fifo, int64_t frames) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const std::string bytes = "RIFF" + u32(0xFFFFFFFFu) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                            u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
                            u32(0xFFFFFFFFu) + std::string(static_cast<size_t>(frames) * 2, '\x10');
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;  // the reader went away
    done += static_cast<size_t>(n);
  }
  close(fd);
}

TEST(Streams, UpToTheLimitIsWholeAndOneFrameMoreIsRefused) {
  // The run takes `limit` frames, the most a stream may hold; the last block
  // is full when the limit is a whole number of blocks.
  struct Case {
    int32_t limit;
    int64_t frames;
    bool accepted;
  } const cases[] = {
      {2 * kBlockFrames, 2 * kBlockFrames - 1, true},
      {2 * kBlockFrames, 2 * kBlockFrames, true},
      {2 * kBlockFrames, 2 * kBlockFrames + 1, false},
      {10000, 10000, true},
      {10000, 10001, false},
      {10000, 14096, false},
  };
  signal(SIGPIPE, SIG_IGN);
  char dirName[] = "/tmp/trieq-stream-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const std::string dir = dirName;
  const std::string fifo = dir + "/in.wav";
  const std::string out = dir + "/out.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.frames));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer(FeedPlaceholderWav, fifo, c.frames);
    ProcessOptions options;
    options.in = fifo;
    options.out = out;
    options.quiet = true;
    options.streamLimit = c.limit;
    std::string error;
    try {
      ProcessFile(options);
    } catch (const RunError& e) {
      error = e.what();
    }
    writer.join();
    if (c.accepted) {
      EXPECT_EQ(error, "");
      SF_INFO info{};
      SNDFILE* written = sf_open(out.c_str(), SFM_READ, &info);
      ASSERT_NE(written, nullptr);
      EXPECT_EQ(info.frames, c.frames);
      sf_close(written);
    } else {
      EXPECT_EQ(error, fifo + ": the stream goes on past " + std::to_string(c.limit) +
                           " frames (" + (c.limit == 10000 ? "1.250" : "1.024") +
                           " s at 8000 Hz); accepted: at most " + std::to_string(c.limit) +
                           " frames in one run; " + out + " not written");
      EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
    unlink(out.c_str());
    unlink(fifo.c_str());
  }
  rmdir(dir.c_str());
}

// The program's command line as main() builds it.
struct Program {
  CLI::App app{"trieq"};
  std::vector<std::unique_ptr<Command>> commands;

  Program() {
    app.name("trieq");
    app.set_version_flag("--version", "trieq");
    app.require_subcommand(1);
    commands.push_back(MakeProcessCommand());
    commands.push_back(MakeResponseCommand());
    commands.push_back(MakeDemoCommand());
    for (const auto& c : commands) c->Register(app);
  }

  // What CLI11's refusal of `args` becomes; "" when CLI11 takes them.
  std::string Refusal(std::vector<std::string> args) {
    const std::string command = args.empty() ? "" : args[0];
    std::vector<char*> argv = {const_cast<char*>("trieq")};
    for (std::string& a : args) argv.push_back(a.data());
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
      return ExplainParseError(e, WordsOf(app, command));
    }
    return "";
  }
};

TEST(Messages, EveryRefusalOfCli11IsInTheProgramsOwnWords) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "trieq: no command given; commands: process, response, demo (trieq --help)"},
      {{"process", "a.wav", "b.wav", "--lowshelf", "100:6"},
       "trieq: process: unknown option --lowshelf; did you mean --low-shelf?"},
      {{"process", "a.wav", "--lowshelf", "100:6", "b.wav"},
       "trieq: process: unknown option --lowshelf; did you mean --low-shelf?"},
      {{"process", "a.wav", "b.wav", "--high_shelf=8k:3"},
       "trieq: process: unknown option --high_shelf; did you mean --high-shelf?"},
      {{"process", "a.wav", "b.wav", "--qiuet"}, "trieq: process: unknown option --qiuet; did you mean --quiet?"},
      {{"process", "a.wav", "b.wav", "--nodither"}, "trieq: process: unknown option --nodither; did you mean --no-dither?"},
      {{"response", "--peak", "1k:6:2", "--point", "9"},
       "trieq: response: unknown option --point; did you mean --points?"},
      {{"process", "a.wav", "b.wav", "--treble", "3"},
       "trieq: process: unknown option --treble (trieq process --help)"},
      {{"demo", "one", "two"}, "trieq: demo: unexpected argument two (trieq demo --help)"},
      {{"response", "--svg", "a.svg", "--svg", "b.svg"},
       "trieq: response: --svg was given 2 times; accepted: once"},
      {{"process", "a.wav", "b.wav", "--gain"}, "trieq: process: --gain needs a value (trieq process --help)"},
      {{"process", "a.wav", "b.wav", "--force=maybe"},
       "trieq: process: --force maybe: not accepted (trieq process --help)"},
      // Taken by CLI11: the program's own rules judge them (process takes one
      // IN and one OUT, or many INs with -o DIR).
      {{"process", "a.wav"}, ""},
      {{"process", "a.wav", "b.wav", "c.wav"}, ""},
      {{"process", "a.wav", "b.wav", "--gain", "-6"}, ""},
      {{"response", "--rate", "44.1k", "--at", "1k,2.5k"}, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Program program;  // a fresh parse each time
    EXPECT_EQ(program.Refusal(c.args), c.message);
  }
}

TEST(Messages, AWordNoCommandHasGetsTheClosestOneOnlyWhenItIsASlip) {
  Program program;
  const CommandWords words = WordsOf(program.app, "");
  EXPECT_EQ(words.commands, (std::vector<std::string>{"process", "response", "demo"}));
  struct Case {
    const char* word;
    const char* message;
  };
  const Case cases[] = {
      {"proces", "trieq: unknown command 'proces'; accepted: process, response, demo; did you mean process?"},
      {"reponse", "trieq: unknown command 'reponse'; accepted: process, response, demo; did you mean response?"},
      {"dmeo", "trieq: unknown command 'dmeo'; accepted: process, response, demo; did you mean demo?"},
      {"equalise", "trieq: unknown command 'equalise'; accepted: process, response, demo (trieq --help)"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnknownCommand(c.word, words), c.message) << c.word;
  EXPECT_EQ(UnknownOption("--verison", words), "trieq: unknown option --verison; did you mean --version?");
}

}  // namespace
}  // namespace trieq_cli
