// The built program on real folders: which files it takes, what it writes, what it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;


// Reads the mode with lstat, so a link's own mode is given and not its target's. The mask drops
// the file type bits: a plain file's 0100640 comes back as 0640. The struct starts zeroed, so a
// path that cannot be read gives 0, which matches no mode expected here.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The directory's entries in the order the host gives them, as the program meets them.
std::vector<std::string> HostOrder(const fs::path& directory) {
  // Takes every entry, hidden names and folders included, since the iterator leaves out just "."
  // and "..". Callers filter the names themselves or count them to show that nothing extra was
  // left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  return names;
}

// The file holds the search text in another case, so a refused specification that fell back to the
// current folder would show up as XYZ in it. The whole output is compared, which also shows that
// no banner comes before these errors.
TEST(EndToEnd, RefusesSpecificationsThatLeadNowhere) {
  ScratchDir dir;
  dir.Write("a.txt", "abc\r\n");
  // A missing file name gives an empty path after the dash, while a missing folder is shown in
  // capitals with its backslash. Accented letters are single CP850 bytes, 82h being the e with an
  // acute accent.
  const struct { const char* spec; std::string output; } rows[] = {
      {"NOSUCH.TXT", "Erreur: chemin introuvable - \r\n"},
      {"nosuch\\", "Erreur: chemin introuvable - NOSUCH\\\r\n"},
      {"Q:\\*.TXT", ErrorLine + "P\x82riph\x82rique non disponible.\r\n"},
      {"A+B.TXT", ErrorLine + "Nom de fichier incorrect.\r\n"},
      {"X.Y.Z", ErrorLine + "Nom de fichier incorrect.\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spec);
    const RunResult run = RunOrvandl(dir.Path(), {"ABC", "XYZ", row.spec});
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_EQ(row.output, run.Output);
  }
  EXPECT_EQ("abc\r\n", dir.Read("a.txt"));
}

TEST(EndToEnd, ADriveLetterBeforeANameWithoutADotNamesAFolder) {
  ScratchDir dir;
  dir.Write("README", "foo\r\n");
  dir.Write("JEUX/A.TXT", "foo\r\n");
  const RunResult file = RunOrvandl(dir.Path(), {"foo", "bar", "C:README"});
  EXPECT_EQ(1, file.ExitCode);
  EXPECT_EQ("Erreur: chemin introuvable - C:README\\\r\n", file.Output);
  EXPECT_EQ("foo\r\n", dir.Read("README"));
  const RunResult folder = RunOrvandl(dir.Path(), {"foo", "bar", "C:.\\JEUX"});
  EXPECT_EQ(0, folder.ExitCode);
  EXPECT_EQ(Banner + "C:.\\JEUX\\A.TXT 1\r\n", folder.Output);
  EXPECT_EQ("BAR\r\n", dir.Read("JEUX/A.TXT"));
}

TEST(EndToEnd, TheTypicalRunRewritesOnlyTheFileThatHoldsTheText) {
  ScratchDir dir;
  const fs::path a = dir.Write("JEUX/A.INI", "x=1\r\n");
  dir.Write("JEUX/B.INI", "foo=1\r\n");
  // The time is set back a day because a rewrite within the same moment could otherwise leave a
  // time that looks unchanged.
  const auto old = fs::last_write_time(a) - std::chrono::hours(24);
  fs::last_write_time(a, old);
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "JEUX\\*.INI"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + "JEUX\\B.INI 1\r\n", run.Output);
  EXPECT_EQ("x=1\r\n", dir.Read("JEUX/A.INI"));
  EXPECT_EQ(old, fs::last_write_time(a));
  EXPECT_EQ("BAR=1\r\n", dir.Read("JEUX/B.INI"));
  EXPECT_FALSE(fs::exists(dir / "JEUX/ORVANDL.TMP"));
}

// With XYZ replaced by Q, xyzXYZxyz becomes QXYZxyz: the match ignores case, the first three bytes
// go, and the rest keeps its case. The replacement is written in capitals, so foofoo arrives as
// FOOFOO. Exactly one line changes in each row, hence the count of 1 in every report.
TEST(EndToEnd, ReplacesTheFirstOccurrenceOfEachLineWithoutRegardToCase) {
  const struct { const char* search; const char* replace; const char* before; const char* after; } rows[] = {
      {"XYZ", "Q", "xyzXYZxyz\r\n", "QXYZxyz\r\n"},
      // The inserted text is not searched again.
      {"foo", "foofoo", "foo foo\r\nno\r\n", "FOOFOO foo\r\nno\r\n"},
      // One line without an end is written back with nothing added.
      {"abc", "Z", "abc", "Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.before);
    ScratchDir dir;
    dir.Write("t.txt", row.before);
    const RunResult run = RunOrvandl(dir.Path(), {row.search, row.replace, "t.txt"});
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(Banner + "T.TXT 1\r\n", run.Output);
    EXPECT_EQ(row.after, dir.Read("t.txt"));
  }
}

TEST(EndToEnd, PassesOnceOverExactlyTheMatchingPlainFilesInTheHostsOrder) {
  ScratchDir dir;
  for (const char* name : {"one.txt", "two.txt", "three.txt", "skip.ini", ".hidden.txt", "sub.txt/inner.txt"})
    dir.Write(name, "foo\r\n");
  // The link, the pipe and the folder sub.txt all have names that match the pattern, so they can
  // be passed over only because of their type. Opening the pipe to read would block, as nothing
  // writes to it.
  fs::create_symlink(dir / "one.txt", dir / "link.txt");
  ASSERT_EQ(0, mkfifo((dir / "pipe.txt").c_str(), 0600));
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "*.txt"});
  EXPECT_EQ(0, run.ExitCode);
  std::string expected = Banner;
  for (const std::string& name : HostOrder(dir.Path()))
    if (name == "one.txt" || name == "two.txt" || name == "three.txt")
      expected += (name == "one.txt" ? "ONE.TXT" : name == "two.txt" ? "TWO.TXT" : "THREE.TXT") + std::string(" 1\r\n");
  EXPECT_EQ(expected, run.Output);
  for (const char* name : {"skip.ini", ".hidden.txt", "sub.txt/inner.txt"}) EXPECT_EQ("foo\r\n", dir.Read(name)) << name;
  // A rename onto the link would have put a plain file in its place.
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
}

TEST(EndToEnd, SaysSoWhenNoFileHoldsTheText) {
  ScratchDir dir;
  dir.Write("a.txt", "nothing\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + NotFound, run.Output);
}

// The three runs share one tree and their order matters. The first must not go down into docs/sub,
// or b.txt would no longer hold foo for the second. Reports keep the separator that was typed and
// add a backslash where the program joins the name: docs/sub gives DOCS/SUB\B.TXT.
TEST(EndToEnd, FoldersAreGivenWithEitherSeparatorAndParentsWithDots) {
  ScratchDir dir;
  dir.Write("docs/a.txt", "foo\r\n");
  dir.Write("docs/sub/b.txt", "foo\r\n");
  dir.Write("c.txt", "foo\r\n");
  EXPECT_EQ(Banner + "DOCS/A.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "bar", "docs/*.txt"}).Output);
  EXPECT_EQ(Banner + "DOCS/SUB\\B.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "bar", "docs/sub"}).Output);
  EXPECT_EQ(Banner + "..\\..\\C.TXT 1\r\n", RunOrvandl(dir / "docs/sub", {"foo", "bar", "..\\.."}).Output);
  EXPECT_EQ("BAR\r\n", dir.Read("c.txt"));
}

// No other file holds the text, so no rewrite takes the work file over; it goes because the search
// itself met it. That match does not count as a find, so the run still ends with the not-found
// line.
TEST(EndToEnd, ALeftoverWorkFileHoldingTheTextIsDeletedWithoutAReportLine) {
  ScratchDir dir;
  dir.Write("ORVANDL.TMP", "foo from an earlier run\r\n");
  dir.Write("a.txt", "nothing\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + NotFound, run.Output);
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  EXPECT_EQ("nothing\r\n", dir.Read("a.txt"));
}

TEST(EndToEnd, AReadOnlyFileStaysAsItWasBesideTheCompleteWorkFile) {
  ScratchDir dir;
  const fs::path file = dir.Write("locked.txt", "foo\r\nbar\r\n");
  // On the host, a rename over a file needs write access to its folder and not to the file, so the
  // rename alone would not refuse this one.
  chmod(file.c_str(), 0444);
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "new"});
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(Banner + ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n", run.Output);
  EXPECT_EQ("foo\r\nbar\r\n", dir.Read("locked.txt"));
  EXPECT_EQ(0444u, ModeOf(file));
  // The work file is already complete when the refusal comes: the replaced line is in capitals and
  // the untouched line is copied as it was.
  EXPECT_EQ("NEW\r\nbar\r\n", dir.Read("ORVANDL.TMP"));
  // The next run reuses the leftover work file and loses nothing.
  chmod(file.c_str(), 0644);
  EXPECT_EQ(Banner + "LOCKED.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "new", "locked.txt"}).Output);
  EXPECT_EQ("NEW\r\nbar\r\n", dir.Read("locked.txt"));
}

// The new bytes arrive as a new file renamed over a.txt, so other/b.txt still names the old one.
// Writing in place would change both names.
TEST(EndToEnd, AFileWithTwoNamesIsReplacedUnderTheNameThatWasMatchedAlone) {
  ScratchDir dir;
  dir.Write("a.txt", "foo\r\n");
  fs::create_directory(dir / "other");
  fs::create_hard_link(dir / "a.txt", dir / "other" / "b.txt");
  EXPECT_EQ(Banner + "A.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "bar", "a.txt"}).Output);
  EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  EXPECT_EQ("foo\r\n", dir.Read("other/b.txt"));
}

TEST(EndToEnd, TheLongestLineIsRewrittenAndOneByteMoreLeavesTheFileUntouched) {
  ScratchDir dir;
  // The limit leaves out the line end: 3 + 32763 = 32766 bytes pass, and 32767 fail. The
  // replacement is as long as the search text, so the written line is at the limit too.
  const std::string longest = "foo" + std::string(32763, 'x') + "\r\n";
  dir.Write("long.txt", longest);
  EXPECT_EQ(Banner + "LONG.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "bar"}).Output);
  EXPECT_EQ("BAR" + std::string(32763, 'x') + "\r\n", dir.Read("long.txt"));

  const std::string tooLong = "foo" + std::string(32764, 'x') + "\r\n";
  dir.Write("long.txt", tooLong);
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(Banner + ErrorLine + "Appel de fonction interdit.\r\n", run.Output);
  EXPECT_EQ(tooLong, dir.Read("long.txt"));
  // The text was found, so the rewrite began: its work file is left, as after any failed rewrite.
  EXPECT_EQ("", dir.Read("ORVANDL.TMP"));
}

// A Unix text file over 32 KiB is one line to the program; without the search text it is left
// alone, and the run goes on to the other files.
TEST(EndToEnd, ALongUnixTextWithoutTheSearchTextDoesNotStopTheRun) {
  ScratchDir dir;
  // Each piece is 22 bytes, so the loop stops after 1819 of them at 40018 bytes, well past the
  // 32766 that a rewritten line may have.
  std::string unixText;
  while (unixText.size() < 40000) unixText += "some words, key=value\n";
  dir.Write("notes.txt", unixText);
  dir.Write("b.ini", "foo=1\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + "B.INI 1\r\n", run.Output);
  EXPECT_EQ(unixText, dir.Read("notes.txt"));
  EXPECT_EQ("BAR=1\r\n", dir.Read("b.ini"));
}

TEST(EndToEnd, ARewrittenFileKeepsItsHostNameAndItsMode) {
  ScratchDir dir;
  // A base name over eight letters is shown as its first six, ~1 and the extension, while
  // Config.Ini is merely put in capitals. The host names must survive, so the files are read back
  // under those.
  const struct { const char* name; mode_t mode; const char* shown; } rows[] = {
      {"my-long-notes.txt", 0600, "MY-LON~1.TXT"},
      {"Config.Ini", 0755, "CONFIG.INI"},
      {"plain.txt", 0640, "PLAIN.TXT"},
  };
  for (const auto& row : rows) chmod(dir.Write(row.name, "foo\r\n").c_str(), row.mode);
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(0, run.ExitCode) << run.Output;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each line is looked for by itself because the host decides the order of the reports.
    EXPECT_NE(std::string::npos, run.Output.find(std::string(row.shown) + " 1\r\n"));
    EXPECT_EQ("BAR\r\n", dir.Read(row.name));
    EXPECT_EQ(row.mode, ModeOf(dir / row.name));
  }
  // Three entries mean that neither a work file nor a second file under a short name remains.
  EXPECT_EQ(3u, HostOrder(dir.Path()).size());
}

TEST(EndToEnd, AFailingDiskGivesItsOwnErrorAndLeavesTheFileUntouched) {
  // The same EIO ends with 255 when writes fail and with 1 when the close of the work file fails.
  // A full disk also ends with 1, after a single error line.
  const struct { const char* calls; int error; const char* text; int exitCode; } rows[] = {
      {"write:1+", EIO, "Erreur d'E/S du p\x82riph\x82rique", 255},
      {"write:1+", EROFS, "Acc\x8As refus\x82", 255},
      {"write:1+", ENOSPC, "Disque satur\x82", 1},
      // The work file's last bytes lost at its close: it never takes the file's place.
      {"close@ORVANDL.TMP:1", EIO, "Erreur d'E/S du p\x82riph\x82rique", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.calls) + " " + std::to_string(row.error));
    ScratchDir dir;
    std::string bytes = "foo\r\n";
    // This makes 5 + 2000 * 102 = 204005 bytes, so that the rewrite has far more to write than one
    // small block.
    for (int i = 0; i < 2000; ++i) bytes += std::string(100, 'x') + "\r\n";
    dir.Write("f.txt", bytes);
    const std::string fault = "ORVANDL_FAIL=" + std::string(row.calls) + ":" + std::to_string(row.error);
    const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"}, WithShim({fault}));
    EXPECT_EQ(row.exitCode, run.ExitCode);
    const std::string line = Banner + ErrorLine + row.text + ".\r\n";
    if (row.exitCode == 1) {
      EXPECT_EQ(line, run.Output);
    } else {
      // The block that did not reach the disk is still waiting at the end, and fails again there.
      const std::string report = line + "\r\n" + row.text +
                                 " dans ligne Pas de num\x82ro de ligne dans module ORVANDL  \x85 l'adresse ";
      // This has to be an ASSERT: it returns on a shorter output, for which the substr below would
      // throw. The address may differ between runs, so just its form is checked.
      ASSERT_EQ(report, run.Output.substr(0, report.size()));
      EXPECT_TRUE(std::regex_match(run.Output.substr(report.size()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
          << run.Output;
    }
    // Whichever call fails, the file keeps its bytes, because it is replaced only once the work
    // file has been written and closed.
    EXPECT_EQ(bytes, dir.Read("f.txt"));
  }
}

}  // namespace
}  // namespace orvandl
