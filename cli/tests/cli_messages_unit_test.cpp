// The program's own words for refused command lines, and the last step
// before a file (gain, dither), called directly.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "dither.h"
#include "messages.h"
#include "output_file.h"
#include "sample_conversion.h"

namespace trieq_cli {
namespace {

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

// ------------------------------------------------------ the last step

TEST(Dither, EachChannelDrawsItsOwnTriangularValuesFromAFixedStart) {
  constexpr int kCount = 200000;
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    DitherGenerator g(channel);
    DitherGenerator again(channel);
    double sum = 0.0, power = 0.0, lowest = 0.0, highest = 0.0;
    int middle = 0;  // within 1/2 of 0: 3/4 of a triangular distribution on (-1, 1)
    for (int i = 0; i < kCount; ++i) {
      const double d = g.Next();
      ASSERT_EQ(d, again.Next());
      sum += d;
      power += d * d;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      middle += std::fabs(d) < 0.5 ? 1 : 0;
    }
    EXPECT_GT(lowest, -1.0);
    EXPECT_LT(highest, 1.0);
    EXPECT_NEAR(sum / kCount, 0.0, 0.005);
    EXPECT_NEAR(power / kCount, 1.0 / 6.0, 0.003);
    EXPECT_NEAR(static_cast<double>(middle) / kCount, 0.75, 0.005);
  }
  EXPECT_NE(DitherGenerator::SeedFor(0), DitherGenerator::SeedFor(1));
  DitherGenerator left(0), right(1);
  EXPECT_NE(left.Next(), right.Next());
}

TEST(Dither, ToPcmAddsTheDitherBeforeRoundingAndClipsAfter) {
  struct Case {
    double v;
    int bits;
    double dither;
    int32_t steps;  // right-justified
    bool clipped;
  };
  const double step16 = 1.0 / 32768.0;
  const Case cases[] = {
      {0.0, 16, 0.49, 0, false},
      {0.0, 16, 0.51, 1, false},
      {0.0, 16, -0.51, -1, false},
      {3 * step16, 16, -0.75, 2, false},
      {32767 * step16, 16, 0.6, 32767, true},     // rounds to 32768: clipped
      {-32768 * step16, 16, -0.6, -32768, true},  // rounds below: clipped
      {1.0, 8, -0.9, 127, false},                 // 128 - 0.9 rounds to 127
      {0.5, 8, 0.0, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    bool clipped = false;
    const int32_t got = ToPcm(c.v, c.bits, c.dither, &clipped);
    EXPECT_EQ(got >> (32 - c.bits), c.steps);
    EXPECT_EQ(clipped, c.clipped);
  }
}

// Bytes of a file written through OutputFile in pieces of `piece` frames.
std::string WrittenInPieces(const std::string& dir, int piece, const std::vector<float>& samples,
                            const OutputConversion& conversion) {
  const std::string path = dir + "/pieces-" + std::to_string(piece) + ".wav";
  {
    OutputFile out(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, conversion);
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    for (int64_t at = 0; at < frames; at += piece) {
      const int64_t n = std::min<int64_t>(piece, frames - at);
      EXPECT_EQ(out.Write(samples.data() + 2 * at, n), n);
    }
    out.Commit(true);
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(f);
  std::remove(path.c_str());
  return bytes;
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

TEST(Dither, TheFileIsTheSameWhateverTheBlocksItComesIn) {
  char pattern[] = "/tmp/trieq-unit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::vector<float> samples(2 * 10000);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.3 * std::sin(0.001 * static_cast<double>(i * i % 7919)));
  }
  OutputConversion dithered;
  dithered.dither = true;
  dithered.gain = 0.7;
  const std::string whole = WrittenInPieces(dir, 10000, samples, dithered);
  for (int piece : {1, 7, 4096}) {
    EXPECT_EQ(WrittenInPieces(dir, piece, samples, dithered), whole) << piece;
  }
  OutputConversion plain;
  plain.gain = 0.7;
  EXPECT_NE(WrittenInPieces(dir, 4096, samples, plain), whole);
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace trieq_cli
