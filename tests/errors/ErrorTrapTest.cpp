/*
 * Runs the trap against a simulated host in which the end of the program arrives as a ProcessEnded
 * exception, so a test can read the exit code, the console and the number of closes afterwards. An
 * error met while the trap is armed prints one line, closes the channels and ends with 1. An error
 * inside that work, before arming or after the end takes the other path, a fatal report with the
 * address of the fault and exit code 255. A recorded break replaces both with its own word and
 * ends by the kind of break.
 */
#include "ErrorTrap.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "SimulatedDos.h"

namespace orvandl {
namespace {

// Expected only in tests that first call SetRedirected(false); the others leave the console as
// SimulatedDos starts it and get no prompt.
const std::string Prompt = "\r\nAppuyez sur une touche pour retourner au syst\x8Ame\r\n";

// The address is worked out from the site, so a test has to hand the same source_location to the
// raise and to this function.
std::string FatalReport(std::string_view text, const std::source_location& site) {
  return "\r\n" + std::string(text) + " dans ligne Pas de num\x82ro de ligne dans module ORVANDL  \x85 l'adresse " +
         FaultAddress(site) + "\r\n";
}

ProcessEnded Ended(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProcessEnded& end) {
    return end;
  }
  // Reached only when run returned normally. The default value lets the caller's remaining checks
  // run, but the test is already marked as failed.
  ADD_FAILURE() << "the program did not end";
  return {};
}

// Raises like an operation of the program, hands the error to the trap as the driver does.
void Trapped(Trap& trap, std::int16_t number) {
  try {
    // No site is passed here, so tests that compare an address raise with a site of their own or
    // build the NumberedError themselves.
    RaiseError(number);
  } catch (const NumberedError& error) {
    trap.ErrorTrap(error);
  }
}

struct TrapTest : ::testing::Test {
  // Declared before trap, which is constructed from it.
  SimulatedDos dos;
  Trap trap{dos};
  int closes = 0;
  void Arm(std::function<void()> closer = {}) {
    // The count goes up before closer runs, so a closer that tests for closes == 1 fails on the
    // first close only. An empty std::function would throw when called, hence the check.
    trap.ArmErrorTrap([this, closer] {
      ++closes;
      if (closer) closer();
    });
  }
};

TEST_F(TrapTest, TheHandlersLineNamesTheErrorClosesTheChannelsAndExitsWithOne) {
  // The line adds its own full stop: 14 already ends with one and so shows two. Number 1 has no
  // text of its own and shows the common one.
  const struct { std::int16_t number; const char* line; } rows[] = {
      {53, "L'erreur suivante c'est produite: Fichier introuvable.\r\n"},
      {14, "L'erreur suivante c'est produite: Espace de cha\x8Cne satur\x82..\r\n"},
      {1, "L'erreur suivante c'est produite: Erreur non imprimable.\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    // Each row takes a new host and trap, hiding those of the fixture, because a trap whose
    // program has ended no longer handles errors with the line.
    SimulatedDos dos;
    Trap trap(dos);
    int closes = 0;
    trap.ArmErrorTrap([&] { ++closes; });
    const ProcessEnded end = Ended([&] { Trapped(trap, row.number); });
    EXPECT_EQ(1, end.ExitCode);
    EXPECT_EQ(BreakKind::None, end.EndedBy);
    EXPECT_EQ(row.line, dos.ConsoleOutput());
    EXPECT_EQ(1, closes);
    EXPECT_EQ(row.number, trap.ErrorNumber());
    EXPECT_FALSE(dos.Watching());
  }
}

TEST_F(TrapTest, TheDetailLineFollowsTheLineAndAnErrorInItEndsOnlyTheDetail) {
  trap.ArmErrorTrap([this] { ++closes; }, [this](std::int16_t number) {
    dos.HostLine("d\xC3\xA9tail " + std::to_string(number), "detail");
    // Raised after the detail was written: exit code 1 and the unchanged console show that it does
    // not turn into a fatal report.
    RaiseError(14);
  });
  const ProcessEnded end = Ended([&] { Trapped(trap, 53); });
  EXPECT_EQ(1, end.ExitCode);
  EXPECT_EQ("L'erreur suivante c'est produite: Fichier introuvable.\r\n", dos.ConsoleOutput());
  EXPECT_EQ(std::vector<std::string>{"d\xC3\xA9tail 53"}, dos.HostLines);
  EXPECT_EQ(1, closes);
}

TEST_F(TrapTest, AFatalReportIsFollowedByTheDetailLineOfItsError) {
  trap.ArmErrorTrap(
      [this] {
        // The first close fails, so the detail is asked for twice: with 53 for the trapped error,
        // then with 61 for the one that stopped the handler.
        if (++closes == 1) RaiseError(61);
      },
      [this](std::int16_t number) { dos.HostLine(std::to_string(number), ""); });
  const ProcessEnded end = Ended([&] { Trapped(trap, 53); });
  EXPECT_EQ(255, end.ExitCode);
  EXPECT_EQ((std::vector<std::string>{"53", "61"}), dos.HostLines);
}

TEST_F(TrapTest, AnErrorWhileTheHandlerEndsTheProgramGivesTheFatalReportAndExit255) {
  const std::source_location site = std::source_location::current();
  // The channel whose flush fails is released, so the second close succeeds.
  Arm([&] {
    if (closes == 1) RaiseError(61, site);
  });
  dos.SetRedirected(false);
  const ProcessEnded end = Ended([&] { Trapped(trap, 53); });
  EXPECT_EQ(255, end.ExitCode);
  // The handler's line stands before the report, so it was already printed when the close failed.
  EXPECT_EQ("L'erreur suivante c'est produite: Fichier introuvable.\r\n" + FatalReport("Disque satur\x82", site) + Prompt,
            dos.ConsoleOutput());
  EXPECT_EQ(1, dos.KeysWaitedFor());
}

TEST_F(TrapTest, TheClosingPromptIsLeftOutWhenTheConsoleIsRedirected) {
  const std::source_location site = std::source_location::current();
  Arm([&] {
    if (closes == 1) RaiseError(70, site);
  });
  // The plain end would give exit code 0; the failing close turns it into the fatal report.
  const ProcessEnded end = Ended([&] { trap.EndProgram(); });
  EXPECT_EQ(255, end.ExitCode);
  EXPECT_EQ(FatalReport("Acc\x8As refus\x82", site), dos.ConsoleOutput());
  EXPECT_EQ(0, dos.KeysWaitedFor());
  EXPECT_EQ(2, closes);  // the channels left open after the failing one are closed still
}

// The report names 5, the error met while handling, and not -1. The handler's line is missing
// because its text could not be had, yet the channels are closed once. The raise happens outside
// this test, so the address is matched by its form only.
TEST_F(TrapTest, AnErrorRaisedInsideTheHandlerIsNotTrappedAgain) {
  Arm();
  // A negative number has no text: asking for it raises 5 inside the handler.
  const ProcessEnded end = Ended([&] { trap.ErrorTrap(NumberedError{-1, std::source_location::current()}); });
  EXPECT_EQ(255, end.ExitCode);
  const std::regex report(
      "\r\nAppel de fonction interdit dans ligne Pas de num\x82ro de ligne dans module ORVANDL  \x85 l'adresse "
      "[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(dos.ConsoleOutput(), report)) << dos.ConsoleOutput();
  EXPECT_EQ(1, closes);
}

TEST_F(TrapTest, AnErrorBeforeTheTrapIsArmedGetsTheFatalReport) {
  const std::source_location site = std::source_location::current();
  // Nothing was armed, so there is no handler's line, only the report.
  const ProcessEnded end = Ended([&] { trap.ErrorTrap(NumberedError{6, site}); });
  EXPECT_EQ(255, end.ExitCode);
  EXPECT_EQ(FatalReport("D\x82passement de capacit\x82", site), dos.ConsoleOutput());
}

TEST_F(TrapTest, EndProgramClosesTheChannelsOncePrintsNothingAndGivesItsExitCode) {
  Arm();
  const ProcessEnded done = Ended([&] { trap.EndProgram(); });
  EXPECT_EQ(0, done.ExitCode);
  EXPECT_EQ("", dos.ConsoleOutput());
  EXPECT_EQ(1, closes);
  const ProcessEnded refused = Ended([&] { trap.EndProgram(ExitStatus::Refused); });
  EXPECT_EQ(1, refused.ExitCode);
}

// Ending the program also disarms the trap: the same error that would have given the handler's
// line now gets the report.
TEST_F(TrapTest, AnErrorAfterTheProgramEndedGetsTheFatalReport) {
  Arm();
  Ended([&] { trap.EndProgram(); });
  const std::source_location site = std::source_location::current();
  const ProcessEnded end = Ended([&] { trap.ErrorTrap(NumberedError{6, site}); });
  EXPECT_EQ(255, end.ExitCode);
  EXPECT_EQ(FatalReport("D\x82passement de capacit\x82", site), dos.ConsoleOutput());
}

TEST_F(TrapTest, ABreakByTheKeyPrintsRuptureClosesTheChannelsAndEndsByItsSignal) {
  Arm();
  dos.SetRedirected(false);
  // The break shows up at the second check, so the first BreakCheck has to return without output.
  dos.BreakAfterChecks(2, BreakKind::Interrupt);
  trap.BreakCheck();  // nothing recorded yet
  EXPECT_EQ("", dos.ConsoleOutput());
  const ProcessEnded end = Ended([&] { trap.BreakCheck(); });
  EXPECT_EQ(BreakKind::Interrupt, end.EndedBy);
  EXPECT_EQ(0, end.ExitCode);
  EXPECT_EQ("*Rupture*" + Prompt, dos.ConsoleOutput());
  EXPECT_EQ(1, closes);
  EXPECT_EQ(1, dos.KeyboardFlushes());
  EXPECT_EQ(1, dos.KeysWaitedFor());
}

// The console is not redirected here, so the kind of break alone leaves out the prompt.
TEST_F(TrapTest, ABreakFromAnotherProgramDoesNotWaitForAKey) {
  Arm();
  dos.SetRedirected(false);
  dos.BreakAfterChecks(1, BreakKind::Terminate);
  const ProcessEnded end = Ended([&] { trap.BreakCheck(); });
  EXPECT_EQ(BreakKind::Terminate, end.EndedBy);
  EXPECT_EQ("*Rupture*", dos.ConsoleOutput());
  EXPECT_EQ(0, dos.KeysWaitedFor());
}

// Trapped makes no check of its own, so the handler itself looks for a break, and does so before
// it prints the line for 53.
TEST_F(TrapTest, ABreakWhileTheHandlerRunsEndsWithRuptureInsteadOfTheLine) {
  Arm();
  dos.BreakAfterChecks(1, BreakKind::Interrupt);
  const ProcessEnded end = Ended([&] { Trapped(trap, 53); });
  EXPECT_EQ(BreakKind::Interrupt, end.EndedBy);
  EXPECT_EQ("*Rupture*", dos.ConsoleOutput());
}

// The two sites differ in their line, which must change the address, while the four digits before
// the colon stay the same.
TEST(FaultAddress, IsFixedForASiteAndTellsSitesApart) {
  const auto first = std::source_location::current();
  const auto second = std::source_location::current();
  EXPECT_TRUE(std::regex_match(FaultAddress(first), std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
  EXPECT_EQ(FaultAddress(first), FaultAddress(first));
  EXPECT_NE(FaultAddress(first), FaultAddress(second));
  EXPECT_EQ(FaultAddress(first).substr(0, 4), FaultAddress(second).substr(0, 4));  // same file
}

// This report carries neither error number nor address, and needs no armed trap.
TEST(StartupFailure, ReportsWithItsOwnTextAndExit255) {
  SimulatedDos dos;
  Trap trap(dos);
  const ProcessEnded end = Ended([&] { trap.StartupFailure(); });
  EXPECT_EQ(255, end.ExitCode);
  EXPECT_EQ("\r\nerreur d'ex\x82" "cution R6009\r\n- Initialisation du syst\x8Ame impossible\r\n", dos.ConsoleOutput());
}

}  // namespace
}  // namespace orvandl
