/*
 * Runs the whole program against a simulated DOS and checks what can be seen from outside: exit
 * code, console bytes, detail lines for the host and the files left on the disk. Each test
 * prepares a SimulatedDos, passes the command tail to RunWith and then reads the results from that
 * same object. The program ends by throwing ProcessEnded, which RunWith catches and returns. Where
 * the system calls themselves matter, a LoggingDos or a DosWrapper stands between the program and
 * the simulation. Files and faults have to be set up before RunWith, since one call takes the
 * program from start to end.
 */
#include "Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DosWrapper.h"
#include "LoggingDos.h"
#include "ProgramLines.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

using namespace std::string_literals;


// The program run on the simulated DOS, through a layer over it when one is given; with the tail
// given, or with the one the test typed.
ProcessEnded RunWith(SimulatedDos& dos, DosServices& through, std::optional<std::string> tail) {
  // An absent tail leaves the command line as the test typed it, which the TypeUtf8CommandLine
  // tests rely on. An empty string is still a tail and is set. The tail goes to the simulation
  // itself, not to the layer over it.
  if (tail) dos.SetCommandTail(std::move(*tail));
  try {
    RunProgram(through);
  } catch (const ProcessEnded& end) {
    // The normal way out: exit code and kind of break travel in the exception.
    return end;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a default value still
  // has to be returned.
  ADD_FAILURE() << "the program did not end";
  return {};
}

ProcessEnded RunWith(SimulatedDos& dos, std::string tail) { return RunWith(dos, dos, std::move(tail)); }

// The files the run opened for reading, in order: the names the driver handed on.
std::vector<std::string> FilesRead(const LoggingDos& log) {
  // Only neighbouring repeats are dropped, so a file opened twice in a row counts once: A, A, B
  // becomes A, B. Coming back to a file later stays visible, as A, B, A keeps all three.
  std::vector<std::string> names;
  for (const auto& open : log.Calls(DosCall::Open)) names.push_back(open.Path);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(Driver, ShowsTheHelpScreenForEveryWayOfAskingAndExitsWithZero) {
  // No words, blanks alone and a help switch all lead to the same screen; in the last tail the
  // word after the switch changes nothing.
  for (const char* tail : {"", "   ", "/?", "-?", "?", "/? XYZ"}) {
    SCOPED_TRACE(tail);
    SimulatedDos dos;
    EXPECT_EQ(0, RunWith(dos, tail).ExitCode);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the output begins with the banner.
    EXPECT_EQ(0u, dos.ConsoleOutput().rfind(Banner, 0));
    EXPECT_EQ(15, std::count(dos.ConsoleOutput().begin(), dos.ConsoleOutput().end(), '\n'));
  }
}

TEST(Driver, TakesDoubleDashHelpAndVersionAsTheOnlyWordAndOrdinaryWordsOtherwise) {
  // With a second word, --help becomes the text to search for and xyz its replacement. A.TXT does
  // not hold it, so the run prints the banner line and the two lines of NotFound, three in all.
  const struct { const char* tail; int lines; std::string start; } rows[] = {
      {"--help", 15, Banner + "\r\nInformations:\r\n"},
      {"--version", 1, Banner},
      {"--help xyz", 3, Banner + NotFound},
      {"--version xyz", 3, Banner + NotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "abc\r\n");
    EXPECT_EQ(0, RunWith(dos, row.tail).ExitCode);
    EXPECT_EQ(0u, dos.ConsoleOutput().rfind(row.start, 0)) << dos.ConsoleOutput();
    EXPECT_EQ(row.lines, std::count(dos.ConsoleOutput().begin(), dos.ConsoleOutput().end(), '\n'));
    EXPECT_EQ("abc\r\n", dos.FileBytes("C:\\A.TXT"));
  }
}

// The tail is checked before any output or file access, so the run fails with nothing on the
// console.
TEST(Driver, ACommandTailTheHostCannotCarryEndsTheRunBeforeAnythingElse) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "abc\r\n");
  dos.RefuseCommandTail();
  LoggingDos log(dos);
  const ProcessEnded end = RunWith(dos, log, "abc xyz");
  EXPECT_EQ(1, end.ExitCode);
  EXPECT_EQ("", dos.ConsoleOutput());
  std::vector<DosCall> calls;
  for (const auto& record : log.Log()) calls.push_back(record.Call);
  // The list is compared whole: a console write or a file call between the check and the end would
  // fail it, and so would ending the process while still watching for breaks.
  EXPECT_EQ((std::vector<DosCall>{DosCall::StartWatching, DosCall::CheckCommandTail, DosCall::StopWatching,
                                  DosCall::EndProcess}),
            calls);
  EXPECT_EQ(1, log.Log().back().ExitCode);
}

TEST(Driver, RefusesTheCommandLinesItCannotRunWithADetailLineOnStandardError) {
  // The console text is in CP850, where \x82 is an e with an acute accent, while the detail is in
  // UTF-8. A pattern with a dot that matches nothing leaves the path blank in the console message,
  // whereas a folder is named there with its backslash; the detail gives the full path for both.
  const struct { const char* tail; const char* output; const char* detail; } rows[] = {
      {"abc", "Param\x8Atre requis manquant\r\n",
       "le texte de remplacement manque - orvandl CHERCHE REMPLACE [FICHIERS]"},
      {"abc xyz nosuch.txt", "Erreur: chemin introuvable - \r\n", "C:\\NOSUCH.TXT: introuvable"},
      {"abc xyz nosuch\\", "Erreur: chemin introuvable - NOSUCH\\\r\n", "C:\\NOSUCH: dossier introuvable"},
      {"abc xyz q:\\*.txt", "L'erreur suivante c'est produite: P\x82riph\x82rique non disponible.\r\n",
       "le lecteur Q: n'existe pas sur cet h\xC3\xB4te"},
      {"abc xyz a+b.txt", "L'erreur suivante c'est produite: Nom de fichier incorrect.\r\n",
       "A+B.TXT: un nom que la vue DOS ne peut pas tenir (le caract\xC3\xA8re \xC2\xAB+\xC2\xBB n'y est pas permis)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "abc\r\n");
    const ProcessEnded end = RunWith(dos, row.tail);
    EXPECT_EQ(1, end.ExitCode);
    // The whole console text is compared, which also shows that no banner precedes the error.
    EXPECT_EQ(row.output, dos.ConsoleOutput());
    EXPECT_EQ(std::vector<std::string>{row.detail}, dos.HostLines);
    EXPECT_EQ("abc\r\n", dos.FileBytes("C:\\A.TXT"));
  }
}

TEST(Driver, AnErrorOfTheHostNamesTheFileAndTheCauseItSaw) {
  // The detail names the path that failed: the file itself when it is read-only or in use, the
  // work file ORVANDL.TMP in the same folder when the drive is write-protected, and no path at all
  // when the disk is full.
  const struct { const char* name; std::function<void(SimulatedDos&)> condition; const char* detail; } rows[] = {
      {"read-only", [](SimulatedDos& dos) { dos.SetAttributes("C:\\DOCS\\A.TXT", DosAttribute::ReadOnly); },
       "C:\\DOCS\\A.TXT: fichier en lecture seule - ATTRIB -R C:\\DOCS\\A.TXT"},
      {"write-protected", [](SimulatedDos& dos) { dos.WriteProtected('C'); },
       "C:\\DOCS\\ORVANDL.TMP: syst\xC3\xA8me de fichiers en lecture seule"},
      {"full", [](SimulatedDos& dos) { dos.DiskFullAfter(2); }, "plus de place sur le disque"},
      {"in use", [](SimulatedDos& dos) { dos.SharingViolation("C:\\DOCS\\A.TXT"); },
       "C:\\DOCS\\A.TXT: occup\xC3\xA9 par un autre programme"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\DOCS\\A.TXT", "foo\r\n");
    row.condition(dos);
    EXPECT_EQ(1, RunWith(dos, "foo bar docs\\a.txt").ExitCode);
    EXPECT_EQ(std::vector<std::string>{row.detail}, dos.HostLines);
  }
}

TEST(Driver, RewritesTheFilesThatHoldTheTextAndReportsThem) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "x=1\r\n");
  dos.AddFile("C:\\JEUX\\B.INI", "foo=1\r\n");
  const ProcessEnded end = RunWith(dos, "foo bar C:\\JEUX\\*.INI");
  EXPECT_EQ(0, end.ExitCode);
  // A.INI was searched but not changed, so it is missing from the report. The name is printed with
  // the folder given on the command line.
  EXPECT_EQ(Banner + "C:\\JEUX\\B.INI 1\r\n", dos.ConsoleOutput());
  EXPECT_EQ("x=1\r\n", dos.FileBytes("C:\\JEUX\\A.INI"));
  EXPECT_EQ("BAR=1\r\n", dos.FileBytes("C:\\JEUX\\B.INI"));
  // The work file must be gone once its content has taken the place of B.INI.
  EXPECT_FALSE(dos.Exists("C:\\JEUX\\ORVANDL.TMP"));
}

TEST(Driver, ReportsTwoChangedFilesInDirectoryOrderWithNoFinalMessage) {
  SimulatedDos dos;
  // The files are added out of alphabetical order, so the report shows that the directory's order
  // is kept. The number after a name counts changed lines: Z.TXT has two. FOO in capitals matches
  // a search typed as foo.
  dos.AddFile("C:\\Z.TXT", "a foo\r\nfoo\r\n");
  dos.AddFile("C:\\M.TXT", "nothing\r\n");
  dos.AddFile("C:\\A.TXT", "FOO\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar").ExitCode);
  EXPECT_EQ(Banner + "Z.TXT 2\r\nA.TXT 1\r\n", dos.ConsoleOutput());
}

TEST(Driver, SaysSoWhenNoFileHoldsTheText) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "nothing\r\n");
  // Finding nothing is not an error, so the exit code stays 0.
  EXPECT_EQ(0, RunWith(dos, "foo bar").ExitCode);
  EXPECT_EQ(Banner + NotFound, dos.ConsoleOutput());
}

TEST(Driver, HandsOnExactlyTheMatchingPlainFilesOnce) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\JEUX\\A.INI", "x\r\n");
  dos.AddFile("C:\\JEUX\\B.TXT", "x\r\n");
  // The folder, the hidden file and the system file match *.ini but must be skipped. The read-only
  // file is still searched; as it does not hold foo, nothing has to be written and the run
  // succeeds.
  dos.AddDirectory("C:\\JEUX\\SUB.INI");
  dos.AddFile("C:\\JEUX\\H.INI", "x\r\n", DosAttribute::Hidden);
  dos.AddFile("C:\\JEUX\\S.INI", "x\r\n", DosAttribute::System);
  dos.AddFile("C:\\JEUX\\R.INI", "x\r\n", DosAttribute::ReadOnly);
  dos.AddFile("C:\\JEUX\\C.INI", "x\r\n");
  LoggingDos log(dos);
  EXPECT_EQ(0, RunWith(dos, log, "foo bar *.ini").ExitCode);
  EXPECT_EQ((std::vector<std::string>{"C:\\JEUX\\A.INI", "C:\\JEUX\\R.INI", "C:\\JEUX\\C.INI"}), FilesRead(log));
}

// The search qualified its pattern; every name it gives is qualified from that, so that a file
// costs the system no look at the current directory, whether it is only read or rewritten.
TEST(Driver, QualifiesTheNamesTheSearchGivesWithoutAskingForTheCurrentDirectoryAgain) {
  // Slot 0 takes the count for the run over one file, slot 1 the count for the run over five.
  std::size_t asked[2] = {};
  for (const int files : {1, 5}) {
    SimulatedDos dos;
    dos.SetCurrentDirectory('C', "\\JEUX");
    // Even numbers hold the text and are rewritten, odd ones are only read, so the run over five
    // files covers both paths.
    for (int file = 0; file < files; ++file)
      dos.AddFile("C:\\JEUX\\F" + std::to_string(file) + ".TXT", file % 2 ? "x\r\n" : "foo\r\n");
    LoggingDos log(dos);
    EXPECT_EQ(0, RunWith(dos, log, "foo bar *.txt").ExitCode);
    asked[files > 1] = log.Calls(DosCall::CurrentDirectory).size();
    EXPECT_EQ("C:\\JEUX\\F0.TXT", FilesRead(log).front());
  }
  // Equal counts mean that the number of look-ups does not grow with the number of files.
  EXPECT_EQ(asked[0], asked[1]);
}

TEST(Driver, AFolderGivenWithoutADotIsSearchedWhole) {
  SimulatedDos dos;
  // A name without an extension has to be found too, so the folder's pattern must not require a
  // dot.
  dos.AddFile("C:\\DOCS\\A", "foo\r\n");
  dos.AddFile("C:\\DOCS\\B.TXT", "foo\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar docs").ExitCode);
  EXPECT_EQ(Banner + "DOCS\\A 1\r\nDOCS\\B.TXT 1\r\n", dos.ConsoleOutput());
}

TEST(Driver, TakesADriveLetterBeforeANameWithoutADotForAFolder) {
  const struct { const char* spec; std::string output; } rows[] = {
      {"c:jeux", Banner + "C:JEUX\\A.TXT 1\r\n"},
      {"c:.\\jeux", Banner + "C:.\\JEUX\\A.TXT 1\r\n"},
      {"c:readme", "Erreur: chemin introuvable - C:README\\\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spec);
    SimulatedDos dos;
    dos.AddFile("C:\\JEUX\\A.TXT", "foo\r\n");
    dos.AddFile("C:\\README", "foo\r\n");
    RunWith(dos, std::string("foo bar ") + row.spec);
    EXPECT_EQ(row.output, dos.ConsoleOutput());
    EXPECT_EQ("foo\r\n", dos.FileBytes("C:\\README"));
  }
}

TEST(Driver, ABackslashAloneTakesEveryFileOfTheRoot) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\A.TXT", "foo\r\n");
  dos.AddFile("C:\\JEUX\\B.TXT", "foo\r\n");
  EXPECT_EQ(0, RunWith(dos, "foo bar \\").ExitCode);
  EXPECT_EQ(Banner + "\\A.TXT 1\r\n", dos.ConsoleOutput());
  // B.TXT lies both in the current directory and below the root, so its old content shows that
  // neither was searched.
  EXPECT_EQ("foo\r\n", dos.FileBytes("C:\\JEUX\\B.TXT"));
}

TEST(Driver, AnErrorInTheCommandLineSplitterReachesTheSameHandler) {
  SimulatedDos dos;
  // One byte over the longest text of 32767. The error comes before the banner, so the console
  // holds the message alone.
  const ProcessEnded end = RunWith(dos, std::string(32768, 'q'));
  EXPECT_EQ(1, end.ExitCode);
  EXPECT_EQ("L'erreur suivante c'est produite: Appel de fonction interdit.\r\n", dos.ConsoleOutput());
  EXPECT_EQ(std::vector<std::string>{"la ligne de commande fait 32 768 octets, plus de 32 767"}, dos.HostLines);
}

TEST(Driver, MoreThan32767ChangedLinesInOneFileIsAnOverflow) {
  SimulatedDos dos;
  std::string lines;
  // 32768 matching lines are one more than the count can reach.
  for (int i = 0; i < 32768; ++i) lines += "foo\r\n";
  dos.AddFile("C:\\BIG.TXT", lines);
  const ProcessEnded end = RunWith(dos, "foo bar");
  EXPECT_EQ(1, end.ExitCode);
  // Here the banner comes first, because the error arises during the pass over the files.
  EXPECT_EQ(Banner + "L'erreur suivante c'est produite: D\x82passement de capacit\x82.\r\n", dos.ConsoleOutput());
  // The original must survive the failure untouched, with no handle left open.
  EXPECT_EQ(lines, dos.FileBytes("C:\\BIG.TXT"));
  EXPECT_EQ(0u, dos.OpenHandles());
  EXPECT_EQ(std::vector<std::string>{"C:\\BIG.TXT: plus de 32 767 lignes \xC3\xA0 changer"}, dos.HostLines);
}

TEST(Driver, ABreakDuringThePassEndsWithRuptureAndLeavesEveryFileWhole) {
  // A break at each check in turn: every run ends by the break, with each file old or new.
  for (int checks = 1;; ++checks) {
    SCOPED_TRACE(checks);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "foo\r\n");
    dos.AddFile("C:\\B.TXT", "foo\r\n");
    // The count grows by one with each run, moving the break one check further on; the loop has no
    // other limit than a run that finishes before its break.
    dos.BreakAfterChecks(checks, BreakKind::Interrupt);
    const ProcessEnded end = RunWith(dos, "foo bar");
    if (end.EndedBy == BreakKind::None) break;  // the run ended before the break came
    EXPECT_EQ(BreakKind::Interrupt, end.EndedBy);
    const std::string& out = dos.ConsoleOutput();
    // *Rupture* is nine characters long, so this position makes it the very last output, with no
    // line end after it.
    EXPECT_EQ(out.size() - 9, out.rfind("*Rupture*"));
    const bool aReported = out.find("A.TXT 1\r\n") != std::string::npos;
    const std::string a = dos.FileBytes("C:\\A.TXT");
    EXPECT_TRUE(a == "foo\r\n" || a == "BAR\r\n") << a;
    // A file that was replaced is always in the report.
    EXPECT_EQ(a == "BAR\r\n", aReported);
    // Report and content must agree for the second file as well: replaced and reported, or
    // neither.
    EXPECT_EQ(dos.FileBytes("C:\\B.TXT") == "BAR\r\n", out.find("B.TXT 1\r\n") != std::string::npos);
    EXPECT_EQ(0u, dos.OpenHandles());
    EXPECT_FALSE(dos.Watching());
  }
}

TEST(Driver, ReportsAFileReplacedWhileABreakCameBeforeActingOnTheBreak) {
  // The break arrives while the first file takes its new content's place.
  struct BreakAtReplace final : DosWrapper {
    BreakAtReplace(SimulatedDos& dos, BreakKind kind) : DosWrapper(dos), Dos(dos), Kind(kind) {}
    DosStatus Replace(const std::string& workPath, const std::string& originalPath) override {
      // Only the replacement of A.TXT sets the break, due at the next check. It is set before the
      // call is passed on, so it is already pending when the replacement returns and the report
      // line is still to be printed.
      if (workPath == "C:\\ORVANDL.TMP" && originalPath == "C:\\A.TXT") Dos.BreakAfterChecks(1, Kind);
      return DosWrapper::Replace(workPath, originalPath);
    }
    // Held by its own type because BreakAfterChecks is called on the simulation, while the base
    // class forwards the DOS calls.
    SimulatedDos& Dos;
    BreakKind Kind;
  };
  for (const BreakKind kind : {BreakKind::Interrupt, BreakKind::Terminate}) {
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "foo\r\n");
    dos.AddFile("C:\\B.TXT", "foo\r\n");
    BreakAtReplace breaking(dos, kind);
    const ProcessEnded end = RunWith(dos, breaking, "foo bar");
    EXPECT_EQ(kind, end.EndedBy);
    // The report line for A.TXT must come out before *Rupture*; without it a changed file would go
    // unmentioned.
    EXPECT_EQ(Banner + "A.TXT 1\r\n*Rupture*", dos.ConsoleOutput());
    EXPECT_EQ("BAR\r\n", dos.FileBytes("C:\\A.TXT"));
    EXPECT_EQ("foo\r\n", dos.FileBytes("C:\\B.TXT"));
  }
}

// A command line typed in UTF-8 on a UTF-8 host: each file is searched in its own form and a
// binary is named on standard error, never written, never reported.
TEST(Driver, EachFileIsSearchedInItsOwnFormAndABinaryIsOnlyNamed) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "un caf\x82\r\n");
  dos.AddFile("C:\\B.TXT", "un Caf\xC3\xA9\n");
  // The s suffix keeps the NUL in the string; a plain literal would be cut off at it when
  // converted.
  dos.AddFile("C:\\C.EXE", "caf\x82\0"s);
  dos.TypeUtf8CommandLine("caf\xC3\xA9 th\xC3\xA9");
  const ProcessEnded end = RunWith(dos, dos, std::nullopt);
  EXPECT_EQ(0, end.ExitCode);
  EXPECT_EQ(Banner + "A.TXT 1\r\nB.TXT 1\r\n", dos.ConsoleOutput());
  // The replacement is written in the form of each file: \x82 here, \xC3\xA9 in B.TXT. Only a to z
  // are raised, so the accented letter stays small.
  EXPECT_EQ("un TH\x82\r\n", dos.FileBytes("C:\\A.TXT"));
  EXPECT_EQ("un TH\xC3\xA9\n", dos.FileBytes("C:\\B.TXT"));
  EXPECT_EQ("caf\x82\0"s, dos.FileBytes("C:\\C.EXE"));
  EXPECT_EQ(std::vector<std::string>{"C.EXE: fichier binaire non modifi\xC3\xA9"}, dos.HostLines);

  // When only a binary holds the text, the run found nothing.
  SimulatedDos binaryOnly;
  binaryOnly.AddFile("C:\\C.EXE", "caf\x82\0"s);
  binaryOnly.AddFile("C:\\D.TXT", "rien\r\n");
  binaryOnly.TypeUtf8CommandLine("caf\xC3\xA9 th\xC3\xA9");
  EXPECT_EQ(0, RunWith(binaryOnly, binaryOnly, std::nullopt).ExitCode);
  EXPECT_EQ(Banner + NotFound, binaryOnly.ConsoleOutput());
  // The binary is still named once, although the console says that nothing was found.
  EXPECT_EQ(1u, binaryOnly.HostLines.size());
}

TEST(Driver, AFailedStartEndsWithTheStartUpReport) {
  SimulatedDos dos;
  dos.FailStart();
  EXPECT_EQ(255, RunWith(dos, "foo bar").ExitCode);
  // The literal is split after \x82 because the c that follows is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_EQ("\r\nerreur d'ex\x82" "cution R6009\r\n- Initialisation du syst\x8Ame impossible\r\n", dos.ConsoleOutput());
  EXPECT_TRUE(dos.HostLines.empty());
}

// Both preview lines are UTF-8 and end in a bare \n, unlike the console text with its CP850 bytes
// and \r\n.
const std::string PreviewFirst =
    "orvandl: aper\xC3\xA7u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\xC3\xA9\n";
const std::string PreviewLast = "orvandl: Aper\xC3\xA7u: aucun fichier modifi\xC3\xA9 (ORVANDL_PREVIEW)\n";

// One folder, set up once for the run and once for its preview.
void AddFolder(SimulatedDos& dos, bool readOnlyB, const std::string& c) {
  // A.INI does not hold foo and B.INI does; the caller chooses the content of C.INI and whether
  // B.INI can be written.
  dos.AddFile("C:\\JEUX\\A.INI", "x=1\r\n");
  dos.AddFile("C:\\JEUX\\B.INI", "foo=1\r\n", readOnlyB ? DosAttribute::ReadOnly : 0);
  dos.AddFile("C:\\JEUX\\C.INI", c);
}

TEST(Driver, APreviewPrintsWhatTheRunPrintsEndsAsItEndsAndChangesNothing) {
  // The last two rows stop the run with an error, at B.INI and at C.INI, so the preview has to
  // meet the same errors without writing anything.
  const struct { const char* name; const char* search; bool readOnlyB; std::string c; } rows[] = {
      {"two files change", "foo", false, "a\r\nfoo\r\n"},
      {"none does", "zzz", false, "a\r\nfoo\r\n"},
      {"a read-only file stops the run", "foo", true, "a\r\nfoo\r\n"},
      {"a line too long stops the run", "foo", false, "foo\r\n" + std::string(32767, 'a')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Two separate disks are needed, as the real run changes its files and the preview must start
    // from the same state.
    SimulatedDos real;
    SimulatedDos preview;
    AddFolder(real, row.readOnlyB, row.c);
    AddFolder(preview, row.readOnlyB, row.c);
    preview.AskForPreview();
    const std::string tail = std::string(row.search) + " bar C:\\JEUX\\*.INI";
    const ProcessEnded realEnd = RunWith(real, tail);
    const ProcessEnded previewEnd = RunWith(preview, tail);
    EXPECT_EQ(realEnd.ExitCode, previewEnd.ExitCode);
    EXPECT_EQ(real.ConsoleOutput(), preview.ConsoleOutput());
    // Its host lines are the run's, its own first and last aside: the same detail after an error.
    std::vector<std::string> previewsOwn = preview.HostLines;
    // An ASSERT leaves the test here if there are fewer than two lines; erasing from an empty
    // vector below would be undefined.
    ASSERT_LE(2u, previewsOwn.size());
    previewsOwn.erase(previewsOwn.begin());
    previewsOwn.pop_back();
    EXPECT_EQ(real.HostLines, previewsOwn);
    // Its first line comes before the banner, its last after everything else.
    EXPECT_EQ(0u, preview.AllOutput().find(PreviewFirst + Banner));
    EXPECT_EQ(preview.AllOutput().size() - PreviewLast.size(), preview.AllOutput().rfind(PreviewLast));
    EXPECT_EQ("foo=1\r\n", preview.FileBytes("C:\\JEUX\\B.INI"));
    EXPECT_EQ(row.c, preview.FileBytes("C:\\JEUX\\C.INI"));
    // The exact list of names also shows that the preview leaves no work file behind.
    EXPECT_EQ((std::vector<std::string>{"A.INI", "B.INI", "C.INI"}), preview.Names("C:\\JEUX"));
  }
}

TEST(Driver, APreviewSaysNothingWhereTheRunEndsBeforeItsBanner) {
  for (const char* tail : {"", "--version", "abc", "abc xyz nosuch.txt", "abc xyz q:\\*.txt"}) {
    SCOPED_TRACE(tail);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "abc\r\n");
    dos.AskForPreview();
    RunWith(dos, tail);
    // The closing bracket tells the two lines apart: this text occurs only in the last preview
    // line, and the one with =1 only in the first.
    EXPECT_EQ(std::string::npos, dos.ErrorOutput().find("ORVANDL_PREVIEW)")) << dos.ErrorOutput();
    EXPECT_EQ(std::string::npos, dos.ErrorOutput().find("ORVANDL_PREVIEW=1)")) << dos.ErrorOutput();
  }
}

}  // namespace
}  // namespace orvandl
