#include "Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimulatedDos.h"

namespace orvandl {
namespace {

const std::string BannerLine = "Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d'ORVANDL, licence MIT\r\n";
const std::string NotFound = "\r\nTexte non trouv\x82.\r\n";

ProcessEnded RunWith(SimulatedDos& dos, std::string tail) {
  dos.SetCommandTail(std::move(tail));
  try {
    RunProgram(dos);
  } catch (const ProcessEnded& end) {
    return end;
  }
  ADD_FAILURE() << "the program did not end";
  return {};
}

// The files the run opened for reading, in order: the names the driver handed on.
std::vector<std::string> FilesRead(const SimulatedDos& dos) {
  std::vector<std::string> names;
  for (const std::string& call : dos.Log())
    if (call.rfind("Open ", 0) == 0) names.push_back(call.substr(5));
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(Driver, ShowsTheHelpScreenForEveryWayOfAskingAndExitsWithZero) {
  for (const char* tail : {"", "   ", "/?", "-?", "?", "/? XYZ"}) {
    SCOPED_TRACE(tail);
    SimulatedDos dos;
    EXPECT_EQ(0, RunWith(dos, tail).ExitCode);
    EXPECT_EQ(0u, dos.ConsoleOutput().rfind(BannerLine, 0));
    EXPECT_EQ(15, std::count(dos.ConsoleOutput().begin(), dos.ConsoleOutput().end(), '\n'));
  }
}

TEST(Driver, RefusesTheCommandLinesItCannotRun) {
  const struct { const char* tail; const char* output; } rows[] = {
      {"abc", "Param\x8Atre requis manquant\r\n"},
      {"abc xyz nosuch.txt", "Erreur: chemin introuvable - \r\n"},
      {"abc xyz nosuch\\", "Erreur: chemin introuvable - NOSUCH\\\r\n"},
      {"abc xyz q:\\*.txt", "L'erreur suivante c'est produite: P\x82riph\x82rique non disponible.\r\n"},
      {"abc xyz a+b.txt", "L'erreur suivante c'est produite: Nom de fichier incorrect.\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "abc\r\n");
    const ProcessEnded end = RunWith(dos, row.tail);
    EXPECT_EQ(1, end.ExitCode);
    EXPECT_EQ(row.output, dos.ConsoleOutput());
    EXPECT_EQ("abc\r\n", dos.FileBytes("C:\\A.TXT"));
  }
}

TEST(Driver, RewritesTheFilesThatHoldTheTextAndReportsThem) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "x=1\r\n");
  dos.AddFile("C:\\JEUX\\B.INI", "foo=1\r\n");
  const ProcessEnded end = RunWith(dos, "foo bar C:\\JEUX\\*.INI");
  EXPECT_EQ(0, end.ExitCode);
  EXPECT_EQ(BannerLine + "C:\\JEUX\\B.INI 1\r\n", dos.ConsoleOutput());
  EXPECT_EQ("x=1\r\n", dos.FileBytes("C:\\JEUX\\A.INI"));
  EXPECT_EQ("BAR=1\r\n", dos.FileBytes("C:\\JEUX\\B.INI"));
  EXPECT_FALSE(dos.Exists("C:\\JEUX\\ORVANDL.TMP"));
}

TEST(Driver, ReportsTwoChangedFilesInDirectoryOrderWithNoFinalMessage) {
  SimulatedDos dos;
  dos.AddFile("C:\\Z.TXT", "a foo\r\nfoo\r\n");
  dos.AddFile("C:\\M.TXT", "nothing\r\n");
  dos.AddFile("C:\\A.TXT", "FOO\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar").ExitCode);
  EXPECT_EQ(BannerLine + "Z.TXT 2\r\nA.TXT 1\r\n", dos.ConsoleOutput());
}

TEST(Driver, SaysSoWhenNoFileHoldsTheText) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "nothing\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar").ExitCode);
  EXPECT_EQ(BannerLine + NotFound, dos.ConsoleOutput());
}

TEST(Driver, HandsOnExactlyTheMatchingPlainFilesOnce) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\JEUX\\A.INI", "x\r\n");
  dos.AddFile("C:\\JEUX\\B.TXT", "x\r\n");
  dos.AddDirectory("C:\\JEUX\\SUB.INI");
  dos.AddFile("C:\\JEUX\\H.INI", "x\r\n", DosAttribute::Hidden);
  dos.AddFile("C:\\JEUX\\S.INI", "x\r\n", DosAttribute::System);
  dos.AddFile("C:\\JEUX\\R.INI", "x\r\n", DosAttribute::ReadOnly);
  dos.AddFile("C:\\JEUX\\C.INI", "x\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar *.ini").ExitCode);
  EXPECT_EQ((std::vector<std::string>{"C:\\JEUX\\A.INI", "C:\\JEUX\\R.INI", "C:\\JEUX\\C.INI"}), FilesRead(dos));
}

TEST(Driver, AFolderGivenWithoutADotIsSearchedWhole) {
  SimulatedDos dos;
  dos.AddFile("C:\\DOCS\\A", "foo\r\n");
  dos.AddFile("C:\\DOCS\\B.TXT", "foo\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar docs").ExitCode);
  EXPECT_EQ(BannerLine + "DOCS\\A 1\r\nDOCS\\B.TXT 1\r\n", dos.ConsoleOutput());
}

TEST(Driver, TheRootNamedAloneIsSearchedWhole) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\A.TXT", "foo\r\n");
  dos.AddFile("C:\\JEUX\\B.TXT", "foo\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar \\").ExitCode);
  EXPECT_EQ(BannerLine + "\\A.TXT 1\r\n", dos.ConsoleOutput());
  EXPECT_EQ("foo\r\n", dos.FileBytes("C:\\JEUX\\B.TXT"));
}

// After a drive letter a last component without a dot stays unterminated, so a found name would
// be joined to it and another file opened: such a specification names no directory to search.
TEST(Driver, ADirectoryLeftUnterminatedAfterADriveLetterIsNotFound) {
  const struct { const char* tail; const char* file; const char* other; const char* output; } rows[] = {
      {"foo bar C:\\A", "C:\\A", "C:\\AA", "Erreur: chemin introuvable - C:\\A\r\n"},
      {"foo bar C:A", "C:\\A", "C:\\AA", "Erreur: chemin introuvable - C:A\r\n"},
      {"foo bar C:\\AB", "C:\\AB", "C:\\ABAB", "Erreur: chemin introuvable - C:\\AB\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    SimulatedDos dos;
    dos.AddFile(row.file, "foo\r\n");
    dos.AddFile(row.other, "foo\r\n");
    EXPECT_EQ(1, RunWith(dos, row.tail).ExitCode);
    EXPECT_EQ(row.output, dos.ConsoleOutput());
    EXPECT_EQ("foo\r\n", dos.FileBytes(row.file));
    EXPECT_EQ("foo\r\n", dos.FileBytes(row.other));
  }
}

TEST(Driver, AnErrorInTheCommandLineSplitterReachesTheSameHandler) {
  SimulatedDos dos;
  const ProcessEnded end = RunWith(dos, std::string(32768, 'q'));
  EXPECT_EQ(1, end.ExitCode);
  EXPECT_EQ("L'erreur suivante c'est produite: Appel de fonction interdit.\r\n", dos.ConsoleOutput());
}

TEST(Driver, MoreThan32767ChangedLinesInOneFileIsAnOverflow) {
  SimulatedDos dos;
  std::string lines;
  for (int i = 0; i < 32768; ++i) lines += "foo\r\n";
  dos.AddFile("C:\\BIG.TXT", lines);
  const ProcessEnded end = RunWith(dos, "foo bar");
  EXPECT_EQ(1, end.ExitCode);
  EXPECT_EQ(BannerLine + "L'erreur suivante c'est produite: D\x82passement de capacit\x82.\r\n", dos.ConsoleOutput());
  EXPECT_EQ(lines, dos.FileBytes("C:\\BIG.TXT"));
  EXPECT_EQ(0u, dos.OpenHandles());
}

TEST(Driver, ABreakDuringThePassEndsWithRuptureAndLeavesEveryFileWhole) {
  // A break at each check in turn: every run ends by the break, with each file old or new.
  for (int checks = 1;; ++checks) {
    SCOPED_TRACE(checks);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "foo\r\n");
    dos.AddFile("C:\\B.TXT", "foo\r\n");
    dos.BreakAfterChecks(checks, BreakKind::Interrupt);
    const ProcessEnded end = RunWith(dos, "foo bar");
    if (end.EndedBy == BreakKind::None) break;  // the run ended before the break came
    EXPECT_EQ(BreakKind::Interrupt, end.EndedBy);
    const std::string& out = dos.ConsoleOutput();
    EXPECT_EQ(out.size() - 9, out.rfind("*Rupture*"));
    const bool aReported = out.find("A.TXT 1\r\n") != std::string::npos;
    const std::string a = dos.FileBytes("C:\\A.TXT");
    EXPECT_TRUE(a == "foo\r\n" || a == "BAR\r\n") << a;
    if (aReported) {
      EXPECT_EQ("BAR\r\n", a);
    }
    EXPECT_EQ(0u, dos.OpenHandles());
    EXPECT_FALSE(dos.Watching());
  }
}

TEST(Driver, AFailedStartEndsWithTheStartUpReport) {
  SimulatedDos dos;
  dos.FailStart();
  EXPECT_EQ(255, RunWith(dos, "foo bar").ExitCode);
  EXPECT_EQ("\r\nerreur d'ex\x82" "cution R6009\r\n- Initialisation du syst\x8Ame impossible\r\n", dos.ConsoleOutput());
}

}  // namespace
}  // namespace orvandl
