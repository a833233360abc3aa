// What trieq says where a band's realised response parts from what was
// typed, end to end: the warning and its figures, --strict, --heard, a
// sweep's note, and the response's table and legend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace cli_test {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(Shape, ResponseWarnsRefusesOrStaysQuiet) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // how standard error begins ("": it is empty)
    const char* ends; // how its one line ends
  };
  const Case cases[] = {
      {{"--high-shelf", "20k:12"}, 0,
       "trieq: warning: --high-shelf 20k:12 does not keep its shape at 44100 Hz: -14.72 dB at "
       "7103 Hz, against its +12 dB; its extreme is +13.62 dB at 13689 Hz",
       "; it keeps its shape up to 13674 Hz at this rate"},
      {{"--high-shelf", "22k:-12", "--rate", "48000"}, 0,
       "trieq: warning: --high-shelf 22k:-12 does not keep its shape at 48000 Hz: +25.19 dB at "
       "7803 Hz, against its -12 dB", "up to 14883 Hz at this rate"},
      {{"--peak", "8k:-12:18"}, 0,
       "trieq: warning: --peak 8k:-12:18 does not keep its shape at 44100 Hz: its extreme is "
       "-12.00 dB at 6709 Hz, 16.1 % below 8000 Hz; -0.58 dB at 8000 Hz, not -12.00 dB",
       "up to 1979 Hz at this rate"},
      {{"--high-shelf", "20k:12", "--strict"}, 1,
       "trieq: --high-shelf 20k:12 does not keep its shape at 44100 Hz:", "; --strict refuses it"},
      {{"--peak", "8k:-12:18", "--heard"}, 0,
       "trieq: note: --peak 8k:-12:18 --heard: designed at 10471.4 Hz", "its extreme at 8000 Hz"},
      {{"--peak", "15k:6:2", "--heard"}, 1,
       "trieq: --peak 15k:6:2 --heard: the peak's extreme cannot reach 15000 Hz at a sample rate "
       "of 44100 Hz", "; the highest it reaches is 14091 Hz"},
      {{"--peak", "30k:6:2", "--heard", "--rate", "96000"}, 0, "trieq: note: --peak 30k:6:2",
       "its extreme at 30000 Hz"},
      // Settings well below the rate: nothing new on standard error.
      {{"--peak", "1k:6:2", "--low-shelf", "100:12", "--high-shelf", "2k:-24", "--strict"}, 0, "",
       ""},
      {{"--peak", "3k:-3:2", "--rate", "96000"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(Args({"response"}, c.args));
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "") << what;
      continue;
    }
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    const std::string line = FirstLine(r.err);
    EXPECT_EQ(line.rfind(c.err, 0), 0u) << line;
    EXPECT_GE(line.size(), std::string(c.ends).size());
    EXPECT_EQ(line.substr(line.size() - std::string(c.ends).size()), c.ends) << line;
    if (c.status != 0) EXPECT_EQ(r.out, "") << what;
  }
}

TEST(Shape, ResponseShowsTheRealisedExtremeInTableAndLegend) {
  TempDir dir;
  const CliResult table = RunCli({"response", "--peak", "8k:-12:18"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("peak 8 kHz -12 dB q 18, extreme -12.00 dB at 6709 Hz"),
            std::string::npos) << table.out;
  // The typed frequency and the extreme are rows of their own.
  EXPECT_NE(table.out.find("   6709."), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("   8000.0"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("-0.58 dB"), std::string::npos) << table.out;

  const CliResult svg = RunCli({"response", "--peak", "8k:-12:18", "--svg", dir / "p.svg"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string plot = ReadBytes(dir / "p.svg");
  EXPECT_NE(plot.find(">peak 8 kHz -12 dB q 18, extreme -12.00 dB at 6709 Hz<"),
            std::string::npos);

  const CliResult heard = RunCli({"response", "--peak", "8k:-12:18", "--heard", "--at", "8k"});
  ASSERT_EQ(heard.status, 0) << heard.err;
  EXPECT_NE(heard.out.find("peak 8 kHz -12 dB q 18 heard (designed at 10471 Hz)"), std::string::npos)
      << heard.out;
  EXPECT_NE(heard.out.find("-12.00 dB"), std::string::npos) << heard.out;
}

TEST(Shape, ProcessWarnsBeforeItRunsAndStrictWritesNothing) {
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000,
             TestSignal(1, 48000, 0.1, 7));
  const CliResult strict = RunCli({"process", dir / "in.wav", dir / "a.wav", "--high-shelf",
                                   "22k:-12", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err.rfind("trieq: --high-shelf 22k:-12 does not keep its shape at 48000 Hz: "
                             "+25.19 dB at 7803 Hz", 0), 0u) << strict.err;
  EXPECT_FALSE(Exists(dir / "a.wav"));

  // The warning is printed with -q too; the run goes on.
  const CliResult quiet = RunCli({"process", dir / "in.wav", dir / "b.wav", "--high-shelf",
                                  "22k:-12", "-q"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(Lines(quiet.err), 1);
  EXPECT_EQ(quiet.err.rfind("trieq: warning: --high-shelf 22k:-12 does not keep", 0), 0u);
  EXPECT_TRUE(Exists(dir / "b.wav"));

  // --heard gives the library another frequency, so another file.
  const CliResult plain = RunCli({"process", dir / "in.wav", dir / "c.wav", "--peak", "10k:6:2",
                                  "-q"});
  const CliResult heard = RunCli({"process", dir / "in.wav", dir / "d.wav", "--peak", "10k:6:2",
                                  "--heard"});
  ASSERT_EQ(heard.status, 0) << heard.err;
  EXPECT_EQ(heard.err.rfind("trieq: note: --peak 10k:6:2 --heard: designed at 1", 0), 0u)
      << heard.err;
  EXPECT_EQ(plain.err.rfind("trieq: warning: --peak 10k:6:2 does not keep its shape", 0), 0u);
  EXPECT_FALSE(SameBits(ReadAudio(dir / "c.wav").samples, ReadAudio(dir / "d.wav").samples));
}

TEST(Shape, ASweepSaysWhichBandsMoveAndWhereTheyDepart) {
  TempDir dir;
  WriteAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100,
             TestSignal(1, 44100, 0.1, 7));
  const CliResult r = RunCli({"process", dir / "in.wav", dir / "out.wav", "--low-shelf", "100:3",
                              "--peak", "1k:6:2", "--sweep", "200:5k", "-f"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("trieq: note: --sweep 200:5k moves the low shelf, peak from 200 Hz to "
                       "5 kHz; the frequencies typed (100 Hz, 1 kHz) are not used\n"),
            std::string::npos) << r.err;
  // A 3 dB low shelf keeps its shape up to half the rate.
  EXPECT_EQ(r.err.find("moves --low-shelf"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("trieq: warning: --sweep 200:5k moves --peak 1k:6:2 past where it keeps "
                       "its shape at 44100 Hz (up to 2472 Hz): from 2627 Hz to 5000 Hz; at 5000 Hz: its "
                       "extreme is +6.00 dB at 4628 Hz, 7.4 % below 5000 Hz"),
            std::string::npos) << r.err;
  // A sweep that stays low gets only the note; -q leaves even that out.
  const CliResult low = RunCli({"process", dir / "in.wav", dir / "out.wav", "--peak", "1k:6:2",
                                "--sweep", "200:2k", "-f", "-q"});
  EXPECT_EQ(low.status, 0);
  EXPECT_EQ(low.err, "");
  const CliResult heard = RunCli({"process", dir / "in.wav", dir / "out.wav", "--peak", "1k:6:2",
                                  "--sweep", "200:2k", "-f", "--heard"});
  EXPECT_EQ(heard.status, 1);
  EXPECT_NE(heard.err.find("trieq: --heard: not with --sweep"), std::string::npos) << heard.err;
}

}  // namespace
}  // namespace cli_test
