// The built program's help screen, messages, console encodings, breaks and closing prompt.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {


TEST(EndToEnd, ShowsTheHelpScreenInCp850WithCrLfAndExitsWithZero) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> asks = {{}, {"/?"}, {"-?"}, {"?"}, {"/?", "XYZ"}, {"--help"}};
  std::string first;
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.empty() ? "no words" : ask[0]);
    const RunResult run = RunOrvandl(dir.Path(), ask);
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(0u, run.Output.rfind(Banner, 0));
    EXPECT_EQ(15, std::count(run.Output.begin(), run.Output.end(), '\n'));
    std::size_t crLf = 0;
    for (std::size_t at = 0; (at = run.Output.find("\r\n", at)) != std::string::npos; at += 2) ++crLf;
    EXPECT_EQ(15u, crLf);  // every line ends in CR LF
    EXPECT_NE(std::string::npos, run.Output.find("ATTENTION: Tous ce qui est remplac\x82 est mis en majuscule.\r\n"));
    if (first.empty()) first = run.Output;
    EXPECT_EQ(first, run.Output);
  }
}

TEST(EndToEnd, DoubleDashVersionAloneGivesTheBannerLine) {
  ScratchDir dir;
  const RunResult run = RunOrvandl(dir.Path(), {"--version"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner, run.Output);
  EXPECT_EQ("", run.Errors);
}

TEST(EndToEnd, RefusesAnArgumentThatTheCommandTailCannotCarryBeforeTouchingAnything) {
  ScratchDir dir;
  dir.Write("app.ini", "x=a\r\n");
  const std::string noQuotes = " - la ligne de commande n'a pas de guillemets\n";
  const struct { std::vector<std::string> arguments; std::string errors; } rows[] = {
      {{"", "x", "app.ini"}, "orvandl: argument 1 vide" + noQuotes},
      {{"a\tb"}, "orvandl: argument 1 avec espace ou tabulation" + noQuotes},
      {{"x", "y z", "app.ini"}, "orvandl: argument 2 avec espace ou tabulation" + noQuotes},
      {{"x", "y", "app.ini", ""}, "orvandl: argument 4 vide" + noQuotes},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.errors);
    const RunResult run = RunOrvandl(dir.Path(), row.arguments, {"LC_ALL=C"});
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_EQ("", run.Output);
    EXPECT_EQ(row.errors, run.Errors);
  }
  EXPECT_EQ("x=a\r\n", dir.Read("app.ini"));
  EXPECT_EQ("orvandl: argument 2 holds a blank or a tab - the command line has no quotes\n",
            RunOrvandl(dir.Path(), {"x", "y z"}, {"LC_ALL=en_US.UTF-8"}).Errors);
}

TEST(EndToEnd, WarnsThatArgumentsPastTheThirdAreIgnoredAndRunsAsBefore) {
  ScratchDir dir;
  dir.Write("a.ini", "foo\r\n");
  dir.Write("b.ini", "foo\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "a.ini", "b.ini"}, {"LC_ALL=C"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + "A.INI 1\r\n", run.Output);
  // Outside a UTF-8 locale, the line is CP850, as the console's.
  EXPECT_EQ("orvandl: argument 4 (b.ini) et suivants ignor\x82s - le shell d\x82veloppe un motif sans guillemets: "
            "orvandl foo bar '*.ini'\n",
            run.Errors);
  EXPECT_EQ("foo\r\n", dir.Read("b.ini"));
}

TEST(EndToEnd, ShowsTheWarningInUtf8OnAUtf8Terminal) {
  ScratchDir dir;
  dir.Write("a.ini", "x\r\n");
  const TerminalRun run = RunOnTerminal(dir.Path(), {"foo", "bar", "a.ini", "\xC3\xA9t\xC3\xA9.ini"});
  EXPECT_EQ(0, run.Result.ExitCode);
  EXPECT_NE(std::string::npos,
            run.Result.Output.find("orvandl: argument 4 (\xC3\xA9t\xC3\xA9.ini) et suivants ignor\xC3\xA9s - le shell "
                                   "d\xC3\xA9veloppe"))
      << run.Result.Output;
}

TEST(EndToEnd, AMissingReplacementIsOneLineAndExitCodeOne) {
  ScratchDir dir;
  const RunResult run = RunOrvandl(dir.Path(), {"ABC"});
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ("Param\x8Atre requis manquant\r\n", run.Output);
}

TEST(EndToEnd, ReadsAsFrenchOnAUtf8Terminal) {
  ScratchDir dir;
  const TerminalRun run = RunOnTerminal(dir.Path(), {"ABC"});
  EXPECT_EQ(1, run.Result.ExitCode);
  EXPECT_NE(std::string::npos, run.Result.Output.find("Param\xC3\xA8tre requis manquant")) << run.Result.Output;
  const TerminalRun help = RunOnTerminal(dir.Path(), {"/?"});
  EXPECT_NE(std::string::npos, help.Result.Output.find("Chaine \xC3\xA0 rechercher")) << help.Result.Output;
}

TEST(EndToEnd, TakesTheCommandLineFromUtf8) {
  ScratchDir dir;
  dir.Write("a.txt", "caf\x82\r\n");
  // é typed on a UTF-8 terminal reaches the program as the CP850 byte 82h; its capital É finds both.
  const RunResult run = RunOrvandl(dir.Path(), {"CAF\xC3\x89", "THE", "a.txt"});
  EXPECT_EQ(0, run.ExitCode) << run.Output;
  EXPECT_EQ("THE\r\n", dir.Read("a.txt"));
}

// Three files of three blocks each, and the settings that hold the run for its break in the middle
// of the second one's rewrite: at its first write to the work file, the first file having taken
// three, its last block still to read.
const std::string Unchanged = "foo\r\n" + [] {
  std::string lines;
  for (int line = 0; line < 3400; ++line) lines += "une ligne de texte\r\n";
  return lines;
}();
const std::string Replaced = "BAR" + Unchanged.substr(3);
const char* const ThreeFiles[] = {"f0.txt", "f1.txt", "f2.txt"};

std::vector<std::string> HeldInTheSecondFile(const ScratchDir& dir, const PausePoint& pause) {
  for (const char* name : ThreeFiles) dir.Write(name, Unchanged);
  return WithShim(pause.Settings("after", "write@ORVANDL.TMP", 4));
}

TEST(EndToEnd, ABreakPrintsRuptureLeavesEveryFileWholeAndEndsByTheSignal) {
  ScratchDir dir;
  PausePoint pause(dir / "pause");
  const TerminalRun run = RunOnTerminal(dir.Path(), {"foo", "bar", "*.txt"}, HeldInTheSecondFile(dir, pause),
                                        {.HeldAt = &pause, .Signal = SIGTERM});
  const std::string& output = run.Result.Output;
  EXPECT_EQ(SIGTERM, run.Result.Signal) << output;
  // The first file in the host's order was replaced and reported; the run stopped in the second.
  const std::size_t report = output.find(".TXT 1");
  ASSERT_NE(std::string::npos, report) << output;
  EXPECT_EQ(std::string::npos, output.find(".TXT 1", report + 1)) << output;
  EXPECT_NE(std::string::npos, output.find("*Rupture*", report)) << output;
  EXPECT_EQ(std::string::npos, output.find("Appuyez"));  // no prompt after SIGTERM
  const std::size_t name = output.rfind('\n', report) + 1;
  std::string reported = output.substr(name, report - name) + ".txt";
  for (char& c : reported) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* file : ThreeFiles) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(dir.Read(file) == (file == reported ? Replaced : Unchanged));
  }
}

TEST(EndToEnd, AnInterruptWaitsForOneKeyAndRestoresTheTerminal) {
  ScratchDir dir;
  PausePoint pause(dir / "pause");
  const TerminalRun run = RunOnTerminal(dir.Path(), {"foo", "bar", "*.txt"}, HeldInTheSecondFile(dir, pause),
                                        {.HeldAt = &pause, .Signal = SIGINT, .KeysAfterPrompt = "k"});
  EXPECT_EQ(SIGINT, run.Result.Signal) << run.Result.Output;
  const std::size_t rupture = run.Result.Output.find("*Rupture*");
  ASSERT_NE(std::string::npos, rupture) << run.Result.Output;
  EXPECT_NE(std::string::npos, run.Result.Output.find("Appuyez sur une touche pour retourner au syst\xC3\xA8me", rupture))
      << run.Result.Output;
  EXPECT_EQ(std::string::npos, run.Result.Output.find("k"));  // the key is not echoed
  EXPECT_TRUE(run.EchoRestored);
  EXPECT_TRUE(run.CanonicalRestored);
}

// The prompt is written, then waits half a second before it takes a key: the second interrupt
// comes early and late in that pause.
TEST(EndToEnd, ASecondInterruptDuringThePauseBeforeThePromptEndsTheRunAtOnce) {
  for (const int after : {50, 300}) {
    SCOPED_TRACE(after);
    ScratchDir dir;
    PausePoint pause(dir / "pause");
    const TerminalRun run = RunOnTerminal(dir.Path(), {"foo", "bar", "*.txt"}, HeldInTheSecondFile(dir, pause),
                                          {.HeldAt = &pause, .Signal = SIGINT, .SecondAfter = after});
    EXPECT_EQ(SIGINT, run.Result.Signal) << run.Result.Output;
    EXPECT_NE(std::string::npos, run.Result.Output.find("*Rupture*")) << run.Result.Output;
    EXPECT_TRUE(run.EchoRestored);
    EXPECT_TRUE(run.CanonicalRestored);
    if (HasFailure()) break;
  }
}

// A break is acted on at the next block that a file's lines are read from, so a second one can
// only come first while the program waits in a host call: here, inside its first read.
TEST(EndToEnd, ASecondBreakBeforeTheFirstIsActedOnEndsTheRunAtOnceByItsSignal) {
  const struct { int first; int second; } rows[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.second);
    ScratchDir dir;
    const std::filesystem::path big = dir.Write("big.txt", std::string(100000, 'x') + "foo\r\n");
    PausePoint pause(dir / "pause");
    RunOptions options;
    options.Environment = WithShim(pause.Settings("after", "read", 1));
    StartedRun started(dir.Path(), {"foo", "bar", "big.txt"}, options);
    ASSERT_TRUE(pause.Reached(started));
    const RunResult run = started.WaitSendingBreaks(big, {row.first, row.second});
    EXPECT_EQ(row.second, run.Signal) << run.Output;
    EXPECT_EQ(Banner, run.Output);  // no "*Rupture*": the run did not wait for its next check
    EXPECT_FALSE(std::filesystem::exists(dir / "ORVANDL.TMP"));
    if (HasFailure()) break;  // one run that does not end is enough to wait for
  }
}

// One line that never ends: a sparse file of 4 GiB, all NUL bytes. The break sent as soon as its
// reading has begun is acted on within a block, long before the file's end is read.
TEST(EndToEnd, ABreakIsActedOnWithinABlockEvenInALineThatNeverEnds) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const std::filesystem::path big = dir.Write("big.txt", "");
    constexpr std::uintmax_t size = std::uintmax_t{4} << 30;
    std::filesystem::resize_file(big, size);
    const std::filesystem::path counter = dir / "reads";
    std::ofstream(counter, std::ios::binary) << std::string(8, '\0');
    RunOptions options;
    options.Environment = WithShim({"ORVANDL_COUNT=read:" + counter.string()});
    StartedRun started(dir.Path(), {"foo", "bar", "big.txt"}, options);
    const RunResult run = started.WaitSendingBreaks(big, {signal});
    EXPECT_EQ(signal, run.Signal) << run.Output;
    EXPECT_EQ(Banner + "*Rupture*", run.Output);
    std::uint64_t reads = 0;
    std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&reads), sizeof reads);
    // Each read takes at most 64 KiB: this many end more than 64 MiB before the file's end.
    EXPECT_GT(reads, 0u);
    EXPECT_LT(reads, size / 65536 - 1000);
    EXPECT_FALSE(std::filesystem::exists(dir / "ORVANDL.TMP"));
    if (HasFailure()) break;
  }
}

TEST(EndToEnd, AFileReplacedAsABreakComesIsReportedBeforeRupture) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    dir.Write("a.txt", "foo\r\n");
    // The run's one rename is the one that puts the work file in its original's place.
    const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "a.txt"},
                                     WithShim({"ORVANDL_SIGNAL=after:renameat|renameat2:1:" + std::to_string(signal)}));
    EXPECT_EQ(signal, run.Signal) << run.Output;
    EXPECT_EQ(Banner + "A.TXT 1\r\n*Rupture*", run.Output);
    EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  }
}

TEST(EndToEnd, AClosedOutputPipeDoesNotStopTheWork) {
  ScratchDir dir;
  for (int i = 0; i < 50; ++i) dir.Write("f" + std::to_string(i) + ".txt", "foo\r\n");
  const std::string command = "'" + std::string(ORVANDL_BINARY) + "' foo bar '*.txt' | head -c 1 >/dev/null";
  const std::string inDir = "cd '" + dir.Path().string() + "' && " + command;
  ASSERT_EQ(0, std::system(inDir.c_str()));
  for (int i = 0; i < 50; ++i) EXPECT_EQ("BAR\r\n", dir.Read("f" + std::to_string(i) + ".txt")) << i;
}

}  // namespace
}  // namespace orvandl
