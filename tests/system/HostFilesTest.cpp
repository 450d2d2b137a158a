// The host's directories, searches and files, on real scratch directories.
#include "HostFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "AccessAcl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

// Runs HostFiles, which answers DOS calls from the host's file system, against real files, links,
// modes and limits in a scratch directory. The fixture makes that directory the working directory
// and builds DOS paths from the form HostFiles gives it; the results are then read back through
// the host. Most replacement tests follow one order: write and close a work file, read the
// original, call Replace. A second HostFiles object stands for another run of the program, with
// its own aliases and held files. Tests that depend on permissions or on file ownership skip
// themselves according to whether root runs them.
bool RunningAsRoot() { return geteuid() == 0; }

// Uses lstat, so a symbolic link would show its own mode and not its target's. The mask keeps the
// set-user-ID, set-group-ID and sticky bits, so a mode such as 04755 compares in full.
mode_t ModeOf(const fs::path& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status.st_mode & 07777;
}

// Another process's change shows in the directory's time whatever the grain of the host's clock.
void MarkChangedByAnotherProcess(const fs::path& directory) {
  // The access time is left alone and the modification time goes back an hour. A time of now could
  // equal the one already recorded when both fall within one clock tick.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, directory.c_str(), times, 0));
}

// Collects the names of a whole search and fails the test if one comes twice. It points the
// transfer area at its own local block, so a caller with a search under way must set its own block
// again before the next FindNext.
std::set<std::string> FoundNames(HostFiles& files, const std::string& pattern) {
  SearchBlock block;
  files.SetTransferArea(block);
  std::set<std::string> names;
  // Any failing status ends the loop. An empty set therefore means no match as well as an
  // unreachable path; tests that need the difference call FindFirst themselves.
  for (DosStatus status = files.FindFirst(pattern, 0); status.Ok(); status = files.FindNext())
    EXPECT_TRUE(names.insert(block.FoundName()).second) << "twice: " << block.FoundName();
  return names;
}

// Reads a file to its end through the DOS calls. Tests also call it for its effect alone, because
// Replace accepts an original only after this HostFiles has read it.
std::string ReadAll(HostFiles& files, const std::string& path) {
  DosHandle handle = 0;
  const DosStatus opened = files.Open(path, OpenAccess::Read, handle);
  // The failure comes back as text, so a comparison with the expected bytes fails and shows the
  // DOS code.
  if (!opened.Ok()) return "(open failed " + std::to_string(opened.Code) + ")";
  std::string bytes;
  std::uint8_t block[512];
  std::uint16_t moved = 0;
  // A successful read that moves no bytes marks the end of the file. The last block may be short,
  // so moved and not the size of the block says how much to append.
  while (files.Read(handle, block, sizeof block, moved).Ok() && moved > 0)
    bytes.append(reinterpret_cast<const char*>(block), moved);
  EXPECT_TRUE(files.Close(handle).Ok());
  return bytes;
}

// Makes a file with one Write, whose count has 16 bits, so the text must stay below 65,536 bytes.
// The answer is that of Create if it fails, otherwise that of Close, since bytes held back may
// meet their error only there.
DosStatus WriteFile(HostFiles& files, const std::string& path, std::string_view bytes) {
  DosHandle handle = 0;
  if (const DosStatus created = files.Create(path, handle); !created.Ok()) return created;
  std::uint16_t moved = 0;
  files.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()),
              moved);
  EXPECT_EQ(bytes.size(), moved);
  return files.Close(handle);
}

// Runs inside a fresh scratch directory, which is the working directory for the test.
class HostFilesTest : public ::testing::Test {
 protected:
  // The working directory must change before CurrentDirectory is asked, because Here is the DOS
  // form of wherever the process then stands. Drive 2 is C:, counted from 0 for A:.
  void SetUp() override {
    Previous = fs::current_path();
    fs::current_path(Dir.Path());
    ASSERT_TRUE(Files.CurrentDirectory(2, Here).Ok());
  }
  // The working directory belongs to the whole process, so it is put back before the scratch
  // directory is destroyed and before the next test starts.
  void TearDown() override { fs::current_path(Previous); }

  // The qualified DOS path of a name in the scratch directory.
  std::string Dos(std::string_view name) const { return "C:\\" + Here + "\\" + std::string(name); }
  // The same as another run sees it: other programs' folders beside this one (in a shared
  // TMPDIR) may give this one another alias in a later run.
  static std::string DosIn(HostFiles& run, std::string_view name) {
    std::string here;
    EXPECT_TRUE(run.CurrentDirectory(2, here).Ok());
    return "C:\\" + here + "\\" + std::string(name);
  }

  // Declared before Files, so it is destroyed after it: HostFiles lets go of what it holds while
  // the directory still exists.
  ScratchDir Dir;
  HostFiles Files;
  // As CurrentDirectory gives it, without drive or leading backslash; Dos adds both.
  std::string Here;
  fs::path Previous;
};

// Attribute 0 asks for plain files, so the hidden names, the folders, both links and the pipe must
// stay out of the listing.
TEST_F(HostFilesTest, SearchShowsPlainFilesOnlyUnderTheirDosNames) {
  Dir.Write("readme.txt", "r");
  Dir.Write("my-long-notes.txt", "notes");
  // This name and the next both fold to A.TXT. The one that already is a DOS name keeps it, and
  // the lower-case one gets the alias A~1.TXT.
  Dir.Write("a.txt", "lower");
  Dir.Write("A.TXT", "upper");
  Dir.Write("NOEXT", "");
  Dir.Write(".profile", "hidden");
  Dir.Write("sub/inner.txt", "");
  Dir.Write(".config/app.ini", "");
  fs::create_symlink("readme.txt", Dir / "link.txt");
  fs::create_directory_symlink("sub", Dir / "dirlink");
  ASSERT_EQ(0, mkfifo((Dir / "pipe").c_str(), 0600));

  const std::set<std::string> expected = {"A.TXT", "A~1.TXT", "MY-LON~1.TXT", "NOEXT", "README.TXT"};
  EXPECT_EQ(expected, FoundNames(Files, Dos("*.*")));
  EXPECT_EQ(std::set<std::string>{"README.TXT"}, FoundNames(Files, Dos("README.TXT")));
  // A folder named exactly is not found either, so the filter does not depend on the wildcard.
  EXPECT_EQ(std::set<std::string>{}, FoundNames(Files, Dos("SUB")));

  // A second run names the directory the same way.
  HostFiles secondRun;
  EXPECT_EQ(expected, FoundNames(secondRun, DosIn(secondRun, "*.*")));
  EXPECT_EQ("notes", ReadAll(secondRun, DosIn(secondRun, "MY-LON~1.TXT")));
  EXPECT_EQ("lower", ReadAll(secondRun, DosIn(secondRun, "A~1.TXT")));
  // The hidden file is left out of the listing but still has an alias and opens under it.
  EXPECT_EQ("hidden", ReadAll(secondRun, DosIn(secondRun, "PROFIL~1")));
}

TEST_F(HostFilesTest, SearchFillsSizeReadOnlyAttributeAndDosTime) {
  const fs::path data = Dir.Write("data.bin", std::string(1234, 'x'));
  Dir.Write("open.txt", "");
  // No write bit is left, which the search must report as the read-only attribute. OPEN.TXT below
  // is the counterpart with attribute 0.
  fs::permissions(data, fs::perms::owner_read | fs::perms::group_read);
  struct tm local {};
  // Months count from 0, so 2 is March. With tm_isdst at -1, mktime decides itself whether summer
  // time applies, and the DOS stamp comes out in local time wherever the test runs.
  local.tm_year = 2024 - 1900, local.tm_mon = 2, local.tm_mday = 15;
  local.tm_hour = 13, local.tm_min = 45, local.tm_sec = 31, local.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, data.c_str(), times, 0));

  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("DATA.BIN"), 0).Ok());
  EXPECT_EQ("DATA.BIN", block.FoundName());
  EXPECT_EQ(1234u, std::uint32_t{block.Size});
  EXPECT_EQ(DosAttribute::ReadOnly, std::uint8_t{block.Attribute});
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 2024
  // - 1980 = 44, March is 3, the day is 15.
  EXPECT_EQ((44 << 9) | (3 << 5) | 15, int{block.Date});
  // A DOS time counts seconds in steps of two, so 31 seconds are stored as 15.
  EXPECT_EQ((13 << 11) | (45 << 5) | 15, int{block.Time});
  ASSERT_TRUE(Files.FindFirst(Dos("OPEN.TXT"), 0).Ok());
  EXPECT_EQ(0, int{block.Attribute});
}

// Covers a program that rewrites files while its search is still running: replaced and deleted
// entries must neither come back nor come late.
TEST_F(HostFilesTest, SearchGivesEachNameOnceAndNoEntryDeletedBeforeItsTurn) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Dir.Write(name, "old");
  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("*.TXT"), 0).Ok());
  const std::string first = block.FoundName();

  // The rewriter's steps between two calls: the returned file replaced, two others deleted.
  SearchBlock deleteSearch;
  // A separate block keeps the first search's state untouched by whatever happens before its next
  // FindNext.
  Files.SetTransferArea(deleteSearch);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  ReadAll(Files, Dos(first));  // the rewriter reads a file before it replaces it
  ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos(first)).Ok());
  std::set<std::string> deleted;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    // Skips the file already returned and stops after two. If the search began with A.TXT, then
    // B.TXT and C.TXT go; if it began with D.TXT, A.TXT and B.TXT go.
    if (name == first || deleted.size() == 2) continue;
    ASSERT_TRUE(Files.Delete(Dos(name)).Ok());
    deleted.insert(name);
  }
  Dir.Write("f.txt", "another process's");
  // Makes the folder look changed to HostFiles, so the running search has to cope with a listing
  // that is out of date.
  MarkChangedByAnotherProcess(Dir.Path());

  // Back to the first block, which carries the search that FindNext is to continue.
  Files.SetTransferArea(block);
  std::set<std::string> rest;
  while (Files.FindNext().Ok()) EXPECT_TRUE(rest.insert(block.FoundName()).second) << block.FoundName();
  rest.erase("F.TXT");  // made after the search began: it may or may not come
  std::set<std::string> expected = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"};
  expected.erase(first);
  for (const auto& name : deleted) expected.erase(name);
  EXPECT_EQ(expected, rest);
  // Files were made with lower-case names, so reading the lower-case name shows that the
  // replacement kept the host's spelling and did not create an upper-case file beside it.
  std::string host = first;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ("new", Dir.Read(host));
}

// The state of a search belongs to the block that was set when it began, so two searches can take
// turns as long as the block is set before each FindNext.
TEST_F(HostFilesTest, SearchesInTwoBlocksRunApartAndFindFirstStartsAgain) {
  for (const char* name : {"a.ini", "b.ini", "c.ini"}) Dir.Write(name, "");
  SearchBlock one;
  SearchBlock two;
  std::set<std::string> fromOne;
  std::set<std::string> fromTwo;
  Files.SetTransferArea(one);
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  const std::string first = one.FoundName();
  // FindFirst on a block already in use drops its search and begins anew, which gives the same
  // first name again.
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  EXPECT_EQ(first, one.FoundName());
  fromOne.insert(first);
  Files.SetTransferArea(two);
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  fromTwo.insert(two.FoundName());
  // Each block has one of the three names so far, so two more steps must complete both sets
  // without either search taking a name from the other.
  for (int step = 0; step < 2; ++step) {
    Files.SetTransferArea(one);
    ASSERT_TRUE(Files.FindNext().Ok());
    fromOne.insert(one.FoundName());
    Files.SetTransferArea(two);
    ASSERT_TRUE(Files.FindNext().Ok());
    fromTwo.insert(two.FoundName());
  }
  const std::set<std::string> all = {"A.INI", "B.INI", "C.INI"};
  EXPECT_EQ(all, fromOne);
  EXPECT_EQ(all, fromTwo);
  Files.SetTransferArea(one);
  // Asked twice, because a finished search must go on answering NoMoreFiles and not start over.
  EXPECT_EQ(DosCode::NoMoreFiles, Files.FindNext().Code);
  EXPECT_EQ(DosCode::NoMoreFiles, Files.FindNext().Code);
}

TEST_F(HostFilesTest, AnAliasKeepsItsEntryWhenAnotherProcessAddsANameThatWouldTakeIt) {
  Dir.Write("my-long-notes.txt", "notes");
  EXPECT_EQ(std::set<std::string>{"MY-LON~1.TXT"}, FoundNames(Files, Dos("*.*")));

  // With both files present, a fresh numbering gives ~1 to this name, as the later run below
  // shows. The running HostFiles has already handed out ~1 for the notes and must not move it, or
  // a path obtained earlier would lead to another file.
  Dir.Write("my-long-nights.txt", "nights");
  MarkChangedByAnotherProcess(Dir.Path());
  EXPECT_EQ((std::set<std::string>{"MY-LON~1.TXT", "MY-LON~2.TXT"}), FoundNames(Files, Dos("*.*")));
  EXPECT_EQ("notes", ReadAll(Files, Dos("MY-LON~1.TXT")));
  EXPECT_EQ("nights", ReadAll(Files, Dos("MY-LON~2.TXT")));

  // A later run names the directory as it then stands.
  HostFiles laterRun;
  EXPECT_EQ("nights", ReadAll(laterRun, DosIn(laterRun, "MY-LON~1.TXT")));
}

// Checks the aliases of folders on the way. An alias keeps the first six usable characters, drops
// spaces and extra dots, and takes its extension after the last dot: "src.dir.v2" becomes
// SRCDIR~1.V2.
TEST_F(HostFilesTest, PathsResolveThroughTheWorkingDirectorysDosForm) {
  Dir.Write("My Projects/src.dir.v2/notes.txt", "in a long-named folder");
  Dir.Write(".config/app/settings.ini", "in a hidden folder");
  const struct {
    const char* host;
    const char* dosEnd;
    const char* file;
    const char* bytes;
  } rows[] = {
      {"My Projects/src.dir.v2", "\\MYPROJ~1\\SRCDIR~1.V2", "NOTES.TXT", "in a long-named folder"},
      {".config/app", "\\CONFIG~1\\APP", "SETTINGS.INI", "in a hidden folder"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    fs::current_path(Dir / row.host);
    // Made after the change of directory, like a program started in that folder.
    HostFiles files;
    std::string here;
    ASSERT_TRUE(files.CurrentDirectory(2, here).Ok());
    // Checked first because the subtraction in the next line is unsigned and would wrap around for
    // a shorter path.
    ASSERT_GE(here.size(), std::string(row.dosEnd).size());
    // Only the end is compared, since the folders above depend on where the scratch directory
    // lies.
    EXPECT_EQ(row.dosEnd, here.substr(here.size() - std::string(row.dosEnd).size()));
    EXPECT_EQ(row.bytes, ReadAll(files, "C:\\" + here + "\\" + row.file));
    // Doubled separators count as one, and "/" separates as "\" does.
    EXPECT_EQ(std::set<std::string>{row.file}, FoundNames(files, "C:\\" + here + "\\\\*.*"));
    EXPECT_EQ(std::set<std::string>{row.file}, FoundNames(files, "C:/" + here + "/*.*"));
  }
  // The host's root is the root of C:, whose path is empty as there is no leading backslash to
  // give.
  fs::current_path("/");
  std::string root;
  ASSERT_TRUE(Files.CurrentDirectory(2, root).Ok());
  EXPECT_EQ("", root);
}

TEST_F(HostFilesTest, ADeletedWorkingDirectoryCannotBeGiven) {
  fs::create_directory(Dir / "gone");
  fs::current_path(Dir / "gone");
  std::string path;
  EXPECT_TRUE(Files.CurrentDirectory(2, path).Ok());
  // The host lets a process's working directory be removed while it stands in it; after that it
  // has no path to translate, and the DOS answer is InvalidDrive.
  fs::remove(Dir / "gone");
  EXPECT_EQ(DosCode::InvalidDrive, Files.CurrentDirectory(2, path).Code);
}

TEST_F(HostFilesTest, OnlyDriveCExists) {
  std::string path;
  EXPECT_EQ(2, Files.CurrentDrive());
  EXPECT_TRUE(Files.DriveFreeSpace(2).Ok());
  // Drives count from 0, so these are A:, B:, D: and Z:, on both sides of C:.
  for (std::uint8_t drive : {0, 1, 3, 25}) {
    SCOPED_TRACE(static_cast<int>(drive));
    EXPECT_EQ(DosCode::InvalidDrive, Files.DriveFreeSpace(drive).Code);
    EXPECT_EQ(DosCode::InvalidDrive, Files.CurrentDirectory(drive, path).Code);
  }
}

TEST_F(HostFilesTest, ReadOnlyFilesAreNeitherWrittenNorDeletedEvenByRoot) {
  const fs::path locked = Dir.Write("locked.txt", "keep");
  // The host would let root write this file, and it lets a file be deleted by whoever may write
  // its folder, whatever the file's own mode. The refusals below must therefore come from
  // HostFiles looking at the missing write bits.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::AccessDenied, Files.Open(Dos("LOCKED.TXT"), OpenAccess::Write, handle).Code);
  EXPECT_EQ(DosCode::AccessDenied, Files.Create(Dos("LOCKED.TXT"), handle).Code);
  EXPECT_EQ(DosCode::AccessDenied, Files.Delete(Dos("LOCKED.TXT")).Code);
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("LOCKED.TXT")).Code);
  EXPECT_EQ("keep", ReadAll(Files, Dos("LOCKED.TXT")));
  EXPECT_EQ("keep", Dir.Read("locked.txt"));
}

// A link as the last component of a path could lead a write out of the folder, so it is refused in
// every role, as work file and as original.
TEST_F(HostFilesTest, SymbolicLinksAreNeverOpenedWrittenDeletedOrReplaced) {
  const fs::path target = Dir.Write("outside/target.txt", "keep");
  Dir.Write("real.txt", "real");
  fs::create_directory(Dir / "lower");
  fs::create_symlink(target, Dir / "ORVANDL.TMP");
  // The same trap under a lower-case host name, which is reached only through the folding of names
  // and not by opening the DOS name directly.
  fs::create_symlink(target, Dir / "lower" / "orvandl.tmp");
  Dir.Write("lower/real.txt", "real");
  for (const std::string folder : {"", "LOWER\\"}) {
    SCOPED_TRACE(folder);
    const std::string link = Dos(folder + "ORVANDL.TMP");
    DosHandle handle = 0;
    // The refusals come first because they need the link still in place; opening it for writing
    // removes it.
    EXPECT_EQ(DosCode::AccessDenied, Files.Open(link, OpenAccess::Read, handle).Code);
    EXPECT_EQ(DosCode::AccessDenied, Files.Delete(link).Code);
    EXPECT_EQ(DosCode::AccessDenied, Files.Replace(link, Dos(folder + "REAL.TXT")).Code);
    EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos(folder + "REAL.TXT"), link).Code);
    // Opened for writing, a link is a leftover that may not be reused: removed, and the file made afresh.
    EXPECT_EQ(DosCode::FileNotFound, Files.Open(link, OpenAccess::Write, handle).Code);
    ASSERT_TRUE(Files.Create(link, handle).Ok());
    EXPECT_TRUE(Files.Close(handle).Ok());
  }
  EXPECT_EQ("keep", Dir.Read("outside/target.txt"));
  // Neither folder may keep a link: both names now belong to regular files made by Create.
  for (const fs::path& folder : {Dir.Path(), Dir / "lower"})
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_FALSE(entry.is_symlink()) << entry.path();
  // The lower-case link must not survive beside the new file, or two entries would compete for one
  // DOS name.
  EXPECT_EQ((std::set<std::string>{"ORVANDL.TMP", "REAL.TXT"}), FoundNames(Files, Dos("LOWER\\*.*")));
}

// Links are refused as the file itself but followed as folders on the way to it, so a user's
// linked directory goes on working.
TEST_F(HostFilesTest, ALinkToADirectoryTypedInAPathIsFollowed) {
  Dir.Write("games/a.ini", "[a]");
  fs::create_directory_symlink("games", Dir / "jeux");
  EXPECT_EQ(std::set<std::string>{"A.INI"}, FoundNames(Files, Dos("JEUX\\*.*")));
  EXPECT_EQ("[a]", ReadAll(Files, Dos("JEUX\\A.INI")));
}

TEST_F(HostFilesTest, AnExistingWorkFileIsReusedOnlyWhenItIsTheUsersOwnSingleFile) {
  const fs::path work = Dir.Write("ORVANDL.TMP", "old bytes");
  // Mode 0640 lets the group read. Reuse must narrow it to 0600, as the later checks of the mode
  // expect.
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  DosHandle handle = 0;
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Ok());
  EXPECT_EQ(0600u, ModeOf(work));
  EXPECT_TRUE(Files.Close(handle).Ok());
  // Opening for writing keeps the old bytes until they are overwritten, while Create empties the
  // file at once. A caller that reuses a file has to cut it where its new bytes end.
  EXPECT_EQ("old bytes", Dir.Read("ORVANDL.TMP"));
  ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));

  // Another link to the same file is a name removed, never written through; the file being read
  // is never written.
  Dir.Write("linked.txt", "linked");
  // Writing through this second name would change linked.txt as well, so Create has to remove the
  // name and make a new file.
  fs::create_hard_link(Dir / "linked.txt", Dir / "linked.tmp");
  ASSERT_TRUE(Files.Create(Dos("LINKED.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("linked", Dir.Read("linked.txt"));
  EXPECT_EQ("", Dir.Read("linked.tmp"));
  // Back to one link: the two names no longer share a file.
  EXPECT_EQ(1u, fs::hard_link_count(Dir / "linked.txt"));
  DosHandle reading = 0;
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Read, reading).Ok());
  // Create would empty the very file the open handle reads from, so it is refused until that
  // handle is closed.
  EXPECT_EQ(DosCode::AccessDenied, Files.Create(Dos("ORVANDL.TMP"), handle).Code);
  EXPECT_TRUE(Files.Close(reading).Ok());
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));
}

TEST_F(HostFilesTest, AWorkFileOfAnotherUserIsRemovedAndMadeAfreshNeverWritten) {
  if (!RunningAsRoot()) GTEST_SKIP() << "a file of another user can only be planted by root";
  const fs::path work = Dir.Write("ORVANDL.TMP", "theirs");
  ASSERT_EQ(0, chown(work.c_str(), 65534, 65534));
  const fs::path kept = Dir / "kept";
  // A second name keeps the other user's file within reach after ORVANDL.TMP is removed, so any
  // write into it would show.
  fs::create_hard_link(work, kept);
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::FileNotFound, Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Code);
  ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("theirs", Dir.Read("kept"));
  struct stat made {};
  ASSERT_EQ(0, lstat(work.c_str(), &made));
  // Root runs this test, so the new file must belong to user 0 and not to 65534.
  EXPECT_EQ(0u, made.st_uid);
  EXPECT_EQ(0600u, made.st_mode & 07777);
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));
}

TEST_F(HostFilesTest, CreateGivesTheDosNameAsHostNameReadableByItsOwnerOnly) {
  // This mask takes the owner's write bit too: a file asked for with 0600 would come out as 0400.
  // The mode must therefore be set in full after the file is made.
  const mode_t previousMask = umask(0277);
  const DosStatus written = WriteFile(Files, Dos("ORVANDL.TMP"), "abc");
  // Restored before the first ASSERT, which may leave the test, because the mask applies to the
  // whole process.
  umask(previousMask);
  ASSERT_TRUE(written.Ok());
  EXPECT_EQ("abc", Dir.Read("ORVANDL.TMP"));
  EXPECT_EQ(0600u, ModeOf(Dir / "ORVANDL.TMP"));
  EXPECT_EQ(std::set<std::string>{"ORVANDL.TMP"}, FoundNames(Files, Dos("*.*")));
}

// The rows cover a name reached by its alias, one of mixed case and a set-user-ID mode. After each
// replacement the file must have the new bytes under its old host name and mode.
TEST_F(HostFilesTest, ReplaceKeepsTheOriginalsExactHostNameAndModes) {
  const struct {
    const char* host;
    const char* dos;
    mode_t mode;
  } rows[] = {
      {"my-long-notes.txt", "MY-LON~1.TXT", 0755},
      {"Config.Ini", "CONFIG.INI", 0640},
      {"tool.sh", "TOOL.SH", 04755},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    const fs::path original = Dir.Write(row.host, "old");
    ASSERT_EQ(0, chmod(original.c_str(), row.mode));
    ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
    EXPECT_EQ(0600u, ModeOf(Dir / "ORVANDL.TMP"));
    // Without this read Replace would refuse the original.
    ReadAll(Files, Dos(row.dos));
    ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos(row.dos)).Ok());
    EXPECT_EQ("new", Dir.Read(row.host));
    EXPECT_EQ(row.mode, ModeOf(original));
    EXPECT_FALSE(fs::exists(Dir / "ORVANDL.TMP"));
    EXPECT_EQ(1u, FoundNames(Files, Dos(row.dos)).size());
    EXPECT_TRUE(FoundNames(Files, Dos("ORVANDL.TMP")).empty());
  }
  // The last replacement used up the work file, so its name is missing now. The next lines make it
  // again, and this time the original is what is missing; both cases give the same code.
  EXPECT_EQ(DosCode::FileNotFound, Files.Replace(Dos("ORVANDL.TMP"), Dos("CONFIG.INI")).Code);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  EXPECT_EQ(DosCode::FileNotFound, Files.Replace(Dos("ORVANDL.TMP"), Dos("MISSING.TXT")).Code);
}

TEST_F(HostFilesTest, ReplaceCopiesTheOriginalsAclAndNeverAddsOne) {
  constexpr std::uint32_t none = 0xFFFFFFFF;
  const std::string readerAcl = AclBytes({{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none}, {0x10, 4, none},
                                          {0x20, 0, none}});
  const fs::path withAcl = Dir.Write("acl/shared.txt", "old");
  // Set before the ACL, since chmod on a file that already has one would alter its mask entry.
  ASSERT_EQ(0, chmod(withAcl.c_str(), 0640));
  // Not every file system stores ACLs; where this one does not, there is nothing to compare and
  // the test is skipped.
  if (setxattr(withAcl.c_str(), "system.posix_acl_access", readerAcl.data(), readerAcl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  ASSERT_TRUE(WriteFile(Files, Dos("ACL\\ORVANDL.TMP"), "new").Ok());
  ReadAll(Files, Dos("ACL\\SHARED.TXT"));
  ASSERT_TRUE(Files.Replace(Dos("ACL\\ORVANDL.TMP"), Dos("ACL\\SHARED.TXT")).Ok());
  EXPECT_EQ(readerAcl, AclOf(withAcl));

  // A folder whose default ACL names a reader: the work file inherits it, the result must not.
  const fs::path plain = Dir.Write("inherit/plain.txt", "old");
  ASSERT_EQ(0, chmod(plain.c_str(), 0644));
  const std::string defaultAcl = AclBytes({{0x01, 6, none}, {0x02, 6, 65534}, {0x04, 4, none}, {0x10, 6, none},
                                           {0x20, 4, none}});
  // Placed on the folder after plain.txt was made, so the original has no ACL of its own and only
  // files created from now on inherit one.
  ASSERT_EQ(0, setxattr((Dir / "inherit").c_str(), "system.posix_acl_default", defaultAcl.data(), defaultAcl.size(), 0));
  ASSERT_TRUE(WriteFile(Files, Dos("INHERIT\\ORVANDL.TMP"), "new").Ok());
  // Proves that the work file did inherit an ACL; otherwise the empty ACL expected at the end
  // would show nothing.
  ASSERT_NE("", AclOf(Dir / "inherit" / "ORVANDL.TMP"));
  ReadAll(Files, Dos("INHERIT\\PLAIN.TXT"));
  ASSERT_TRUE(Files.Replace(Dos("INHERIT\\ORVANDL.TMP"), Dos("INHERIT\\PLAIN.TXT")).Ok());
  EXPECT_EQ("", AclOf(plain));
  EXPECT_EQ(0644u, ModeOf(plain));
}

TEST_F(HostFilesTest, ARefusedReplacementLeavesTheWorkFileAsItWas) {
  if (RunningAsRoot()) GTEST_SKIP() << "root may rename in a directory it cannot write";
  const fs::path original = Dir.Write("shared/original.txt", "old");
  ASSERT_EQ(0, chmod(original.c_str(), 0644));
  ASSERT_TRUE(WriteFile(Files, Dos("SHARED\\ORVANDL.TMP"), "new").Ok());
  // Without write permission on the folder the host refuses the rename, although the original can
  // still be read.
  fs::permissions(Dir / "shared", fs::perms::owner_read | fs::perms::owner_exec);
  ReadAll(Files, Dos("SHARED\\ORIGINAL.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("SHARED\\ORVANDL.TMP"), Dos("SHARED\\ORIGINAL.TXT")).Code);
  // Given back so that the scratch directory can be cleared away.
  fs::permissions(Dir / "shared", fs::perms::owner_all);
  EXPECT_EQ("old", Dir.Read("shared/original.txt"));
  EXPECT_EQ("new", Dir.Read("shared/ORVANDL.TMP"));
  // The original has 0644. After a refusal the work file must not be left with that wider mode,
  // since it still holds the user's bytes under its own name.
  EXPECT_EQ(0600u, ModeOf(Dir / "shared" / "ORVANDL.TMP"));
}

TEST_F(HostFilesTest, BytesPassThroughTheLargerHostBlocksUnchanged) {
  std::string bytes(200000, '\0');
  // The second term shifts the pattern from block to block: byte 0 is 0, while byte 512 is 3584 +
  // 1, which is 1 in eight bits. Blocks that are swapped, lost or written twice would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 511);
  DosHandle handle = 0;
  ASSERT_TRUE(Files.Create(Dos("BIG.DAT"), handle).Ok());
  std::uint16_t moved = 0;
  ASSERT_TRUE(Files.Write(handle, nullptr, 0, moved).Ok());
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    // The size is no multiple of 512: after 390 full blocks, 320 bytes remain.
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(512, bytes.size() - at));
    ASSERT_TRUE(Files.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count, moved).Ok());
    ASSERT_EQ(count, moved);
  }
  ASSERT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ(bytes, Dir.Read("BIG.DAT"));
  EXPECT_EQ(bytes, ReadAll(Files, Dos("BIG.DAT")));

  // A write of no bytes cuts the file where the bytes written so far end.
  Dir.Write("ORVANDL.TMP", "hello world");
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Ok());
  // Alone this would leave "HEllo world", since the file was opened and not created.
  ASSERT_TRUE(Files.Write(handle, reinterpret_cast<const std::uint8_t*>("HE"), 2, moved).Ok());
  ASSERT_TRUE(Files.Write(handle, nullptr, 0, moved).Ok());
  ASSERT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("HE", Dir.Read("ORVANDL.TMP"));

  // The handle was closed a moment ago, so a second close must not succeed.
  EXPECT_EQ(DosCode::InvalidHandle, Files.Close(handle).Code);
  ASSERT_TRUE(Files.Open(Dos("BIG.DAT"), OpenAccess::Read, handle).Ok());
  // Even a write of no bytes changes a file by cutting it, so a handle opened for reading refuses
  // it.
  EXPECT_EQ(DosCode::AccessDenied, Files.Write(handle, nullptr, 0, moved).Code);
  EXPECT_TRUE(Files.Close(handle).Ok());
}

// A file size limit stands in for a full disk: writes beyond it fall short (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  // Lowers the soft limit and leaves the hard one, so the destructor can raise it again without
  // privileges. The signal is ignored because its default action ends the process; ignored, the
  // write fails with an error that HostFiles can report.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    struct rlimit limited = Saved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    PreviousHandler = signal(SIGXFSZ, SIG_IGN);
  }
  // Puts back both the limit and the signal handler, as they apply to the whole process and would
  // disturb later tests.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, PreviousHandler);
  }

 private:
  struct rlimit Saved {};
  sighandler_t PreviousHandler;
};

TEST_F(HostFilesTest, AShortWriteIsReportedAndItsFileCannotReplaceTheOriginal) {
  Dir.Write("original.txt", "original");
  const std::uint8_t block[512] = {'x'};
  std::uint16_t moved = 0;
  DosHandle handle = 0;
  {
    // Held back in full, the bytes meet the limit only at the close.
    FileSizeLimit limit(1000);
    ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
    // Four blocks make 2,048 bytes, twice the limit, yet each is accepted in full. A caller that
    // checks its writes and ignores the close would miss the loss.
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(Files.Write(handle, block, 512, moved).Ok());
      EXPECT_EQ(512, moved);
    }
    EXPECT_EQ(DosCode::DiskFull, Files.Close(handle).Code);
  }
  ReadAll(Files, Dos("ORIGINAL.TXT"));
  // The failed close marks the work file as incomplete, so Replace refuses it even though the
  // original was read and has not changed.
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("ORIGINAL.TXT")).Code);
  EXPECT_EQ("original", Dir.Read("original.txt"));
  {
    // The limit is 102,400 bytes, or 200 blocks, far more than in the first case, so that the
    // shortage turns up during the writes.
    FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
    int blocks = 0;
    while (blocks < 1000 && Files.Write(handle, block, 512, moved).Ok() && moved == 512) ++blocks;
    // Bytes held back let the count run past 200 before the shortage is noticed; 300 allows for
    // about 50 KB of them.
    EXPECT_LT(blocks, 300);
    EXPECT_LT(moved, 512);
    Files.Close(handle);
  }
  ReadAll(Files, Dos("ORIGINAL.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("ORIGINAL.TXT")).Code);
  EXPECT_EQ("original", Dir.Read("original.txt"));
}

TEST_F(HostFilesTest, DeleteRemovesTheFileAndItsName) {
  Dir.Write("new.txt", "a");
  Dir.Write("readme.txt", "r");
  ASSERT_TRUE(Files.Delete(Dos("NEW.TXT")).Ok());
  EXPECT_FALSE(fs::exists(Dir / "new.txt"));
  // The instance must forget the name along with the file, or a second delete would meet a stale
  // entry.
  EXPECT_EQ(DosCode::FileNotFound, Files.Delete(Dos("NEW.TXT")).Code);
  EXPECT_EQ(std::set<std::string>{"README.TXT"}, FoundNames(Files, Dos("*.*")));
}

TEST_F(HostFilesTest, PathsThatLeadNowhereAreFileOrPathNotFound) {
  Dir.Write("file.txt", "");
  const struct {
    std::string path;
    std::uint16_t code;
  } rows[] = {
      {Dos("MISSING.TXT"), DosCode::FileNotFound},
      {Dos("NODIR\\X.TXT"), DosCode::PathNotFound},
      {Dos("FILE.TXT\\X.TXT"), DosCode::PathNotFound},
      {"\\\\SERVER\\SHARE\\X.TXT", DosCode::PathNotFound},
      {"A:\\X.TXT", DosCode::PathNotFound},
  };
  // Open and Delete must agree on the code. A file used as a folder, a network path and a drive
  // other than C: count as a missing path; an absent last name counts as a missing file.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    DosHandle handle = 0;
    EXPECT_EQ(row.code, Files.Open(row.path, OpenAccess::Read, handle).Code);
    EXPECT_EQ(row.code, Files.Delete(row.path).Code);
    EXPECT_TRUE(FoundNames(Files, row.path).empty());
  }
}

TEST_F(HostFilesTest, WhatTheUserMayNotReadIsAccessDeniedOrPathNotFound) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads and lists everything";
  const fs::path secret = Dir.Write("secret.txt", "");
  fs::permissions(secret, fs::perms::none);
  Dir.Write("closed/inside.txt", "");
  // The folder can be entered but not listed. Its DOS names come from its listing, so even the
  // file inside, which the user could open by its host name, is not reached.
  fs::permissions(Dir / "closed", fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                                      fs::perms::others_exec);
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::AccessDenied, Files.Open(Dos("SECRET.TXT"), OpenAccess::Read, handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Open(Dos("CLOSED\\INSIDE.TXT"), OpenAccess::Read, handle).Code);
  SearchBlock block;
  Files.SetTransferArea(block);
  EXPECT_EQ(DosCode::PathNotFound, Files.FindFirst(Dos("CLOSED\\*.*"), 0).Code);
}

// HostFailure turns an errno value and the kind of operation into a DOS status.
TEST(HostFailure, GivesTheDosAnswerOfEachHostError) {
  const DosStatus denied = DosStatus::Failure(DosCode::AccessDenied);
  // Shares its code with denied; the reason alone tells that the entry could not be made, as with
  // a full disk.
  const DosStatus noEntry = DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry);
  const struct {
    int error;
    HostOperation operation;
    DosStatus answer;
  } rows[] = {
      {ENOENT, HostOperation::Look, DosStatus::Failure(DosCode::FileNotFound)},
      {ENOMEM, HostOperation::Look, DosStatus::Failure(DosCode::InsufficientMemory)},
      {ENOMEM, HostOperation::Transfer, DosStatus::Failure(DosCode::InsufficientMemory)},
      {ENOTDIR, HostOperation::Look, DosStatus::Failure(DosCode::PathNotFound)},
      {ENAMETOOLONG, HostOperation::Look, DosStatus::Failure(DosCode::PathNotFound)},
      {EMFILE, HostOperation::Look, DosStatus::Failure(DosCode::TooManyOpenFiles)},
      {ENFILE, HostOperation::Look, DosStatus::Failure(DosCode::TooManyOpenFiles)},
      {EACCES, HostOperation::Change, denied},
      {EPERM, HostOperation::Change, denied},
      {EISDIR, HostOperation::Look, denied},
      {ELOOP, HostOperation::Look, denied},
      {EBUSY, HostOperation::Change, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation)},
      {ETXTBSY, HostOperation::Change, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation)},
      {ENOSPC, HostOperation::MakeEntry, noEntry},
      {EDQUOT, HostOperation::MakeEntry, noEntry},
      {EROFS, HostOperation::Change, DosStatus::DeviceFailure(DeviceCondition::WriteProtected)},
      {EIO, HostOperation::Transfer, DosStatus::DeviceFailure(DeviceCondition::OtherFailure)},
      {ESTALE, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::OtherFailure)},
      {ENOMEDIUM, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {ENXIO, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {ENODEV, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {EMEDIUMTYPE, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::UnknownMedium)},
      {EXDEV, HostOperation::Change, DosStatus::Failure(DosCode::NotSameDevice)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    const DosStatus answer = HostFailure(row.error, row.operation);
    // All three parts are compared, since several rows share AccessDenied and differ in the
    // reason, and the device failures differ in their conditions.
    EXPECT_EQ(row.answer.Code, answer.Code);
    EXPECT_EQ(row.answer.Reason, answer.Reason);
    EXPECT_EQ(row.answer.Device, answer.Device);
  }
}

}  // namespace
}  // namespace orvandl

namespace orvandl {
namespace {

TEST_F(HostFilesTest, AChangeByAnotherProcessInTheSameTickAsTheListingIsSeen) {
  Dir.Write("first.txt", "");
  EXPECT_EQ(std::set<std::string>{"FIRST.TXT"}, FoundNames(Files, Dos("*.*")));
  // Taken after the first listing, so these are the times HostFiles could have seen.
  struct stat before {};
  ASSERT_EQ(0, stat(Dir.Path().c_str(), &before));
  Dir.Write("second.txt", "");
  // Within one tick of the host's file clock the directory's time stays as it was.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // With the old modification time back, that time alone cannot tell that the listing is stale,
  // and SECOND.TXT would be missed.
  ASSERT_EQ(0, utimensat(AT_FDCWD, Dir.Path().c_str(), times, 0));
  EXPECT_EQ((std::set<std::string>{"FIRST.TXT", "SECOND.TXT"}), FoundNames(Files, Dos("*.*")));
}

}  // namespace
}  // namespace orvandl

namespace orvandl {
namespace {

TEST_F(HostFilesTest, AnotherRunCannotWriteIntoAWorkFileThisRunHolds) {
  Dir.Write("a.txt", "old");
  // WriteFile has already closed the handle, yet the work file stays held: the hold lasts beyond
  // the close, until Replace has put the file in its place.
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "mine").Ok());
  // Both runs live in one process here, so whatever keeps them apart must work between two objects
  // and not just between two processes.
  HostFiles otherRun;
  DosHandle handle = 0;
  const DosStatus reused = otherRun.Open(DosIn(otherRun, "ORVANDL.TMP"), OpenAccess::Write, handle);
  EXPECT_EQ(DosCode::AccessDenied, reused.Code);
  EXPECT_EQ(DosReason::SharingViolation, reused.Reason);
  // Create would empty the file, so it must be refused as well; the check of the bytes follows
  // both attempts.
  EXPECT_EQ(DosReason::SharingViolation, otherRun.Create(DosIn(otherRun, "ORVANDL.TMP"), handle).Reason);
  EXPECT_EQ("mine", Dir.Read("ORVANDL.TMP"));

  // Nor take it for a leftover and delete it.
  EXPECT_EQ(DosReason::SharingViolation, otherRun.Delete(DosIn(otherRun, "ORVANDL.TMP")).Reason);

  ReadAll(Files, Dos("A.TXT"));
  ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos("A.TXT")).Ok());
  EXPECT_EQ("mine", Dir.Read("a.txt"));
  // Once in its place, the name is free for the other run's own work file.
  EXPECT_TRUE(WriteFile(otherRun, DosIn(otherRun, "ORVANDL.TMP"), "theirs").Ok());
}

// Each row changes the original between its reading and the Replace, where going ahead would
// destroy what the other program saved.
TEST_F(HostFilesTest, ReplaceRefusesAnOriginalChangedSinceItWasReadAndAWorkFileNotWrittenHere) {
  const struct {
    const char* name;
    const char* dos;
    void (*change)(const fs::path&);
    const char* after;
  } rows[] = {
      {"swapped.txt", "SWAPPED.TXT", [](const fs::path& path) {
         // Saves as many editors do: a new file is renamed over the old one. The name stays and
         // the file behind it is another; the second row instead appends to the same file.
         std::ofstream(path.string() + ".new", std::ios::binary) << "saved by an editor";
         fs::rename(path.string() + ".new", path);
       }, "saved by an editor"},
      {"grown.txt", "GROWN.TXT", [](const fs::path& path) { std::ofstream(path, std::ios::app) << " and more"; }, "old and more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path original = Dir.Write(row.name, "old");
    const std::string dos = Dos(row.dos);
    ASSERT_EQ("old", ReadAll(Files, dos));
    ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
    // The work file is complete by now, so the change to the original is the one thing left to
    // refuse.
    row.change(original);
    EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), dos).Code);
    EXPECT_EQ(row.after, Dir.Read(row.name));
    // The refused bytes stay in the work file and are not lost.
    EXPECT_EQ("new", Dir.Read("ORVANDL.TMP"));
  }
  // A work file that another program put there is no copy of this run's.
  Dir.Write("plain.txt", "old");
  ReadAll(Files, Dos("PLAIN.TXT"));
  // The file this run wrote goes first, so the planted one has the same name but was not written
  // through Files.
  fs::remove(Dir / "ORVANDL.TMP");
  Dir.Write("ORVANDL.TMP", "planted");
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("PLAIN.TXT")).Code);
  EXPECT_EQ("old", Dir.Read("plain.txt"));
}

}  // namespace
}  // namespace orvandl

namespace orvandl {
namespace {

TEST_F(HostFilesTest, AFolderDeeperThanTheHostTakesInOnePathIsReachedAllTheSame) {
  // Twenty folders of 251 bytes each: about 5,000 bytes of host path, a short DOS form.
  const std::string name = "a" + std::string(250, ' ');
  // Goes down step by step with relative names, because the whole path would exceed the 4,096
  // bytes Linux takes in one call.
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(0, mkdir(name.c_str(), 0700));
    ASSERT_EQ(0, chdir(name.c_str()));
  }
  std::ofstream("x.txt", std::ios::binary) << "deep";
  // Made at the bottom, so it has to work out the DOS form of the deep folder from the working
  // directory.
  HostFiles run;
  EXPECT_EQ("deep", ReadAll(run, DosIn(run, "X.TXT")));
  EXPECT_EQ(std::set<std::string>{"X.TXT"}, FoundNames(run, DosIn(run, "*.*")));
  // Paths this long are beyond the removal by path, so the folders go one by one.
  ASSERT_EQ(0, unlink("x.txt"));
  // Climbs one level before each removal, which leaves the process back in the scratch directory.
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(0, chdir(".."));
    ASSERT_EQ(0, rmdir(name.c_str()));
  }
}

}  // namespace
}  // namespace orvandl

namespace orvandl {
namespace {

TEST_F(HostFilesTest, AFolderOnceResolvedStaysTheFolderItWasOrLeadsNowhere) {
  Dir.Write("sub/a.txt", "inside");
  Dir.Write("sub/b.txt", "inside b");
  Dir.Write("outside/a.txt", "outside");
  Dir.Write("outside/b.txt", "outside b");
  // This read resolves SUB, and HostFiles holds the folder from here on.
  ASSERT_EQ("inside", ReadAll(Files, Dos("SUB\\A.TXT")));
  fs::rename(Dir / "sub", Dir / "moved");
  // The name now leads to another folder with the same file names but different bytes, so each
  // answer shows which folder was reached.
  fs::create_directory_symlink(Dir / "outside", Dir / "sub");
  // Still held: the folder that was resolved, wherever it is now.
  EXPECT_EQ("inside b", ReadAll(Files, Dos("SUB\\B.TXT")));

  // Let go among more folders than a run holds, it is looked for again and is another one.
  for (int i = 0; i < 20; ++i) {
    // Twenty searches in other folders push SUB out of those held.
    Dir.Write("d" + std::to_string(i) + "/x.txt", "");
    FoundNames(Files, Dos("D" + std::to_string(i) + "\\*.*"));
  }
  DosHandle handle = 0;
  // The name leads somewhere again, but not to the folder first resolved, so every call refuses it
  // and none works on the files outside.
  EXPECT_EQ(DosCode::PathNotFound, Files.Open(Dos("SUB\\A.TXT"), OpenAccess::Read, handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Create(Dos("SUB\\ORVANDL.TMP"), handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Delete(Dos("SUB\\B.TXT")).Code);
  SearchBlock block;
  Files.SetTransferArea(block);
  EXPECT_EQ(DosCode::PathNotFound, Files.FindFirst(Dos("SUB\\*.*"), 0).Code);
  EXPECT_FALSE(fs::exists(Dir / "outside" / "ORVANDL.TMP"));
  EXPECT_EQ("outside b", Dir.Read("outside/b.txt"));
}

// No descriptor can be opened while it lives: the limit is set to the lowest free one.
class NoNewDescriptors {
 public:
  // dup takes the lowest free number, and the limit must lie above every new descriptor. If 7 is
  // free, a limit of 7 allows 0 to 6, all in use. Descriptors already open keep working, and the
  // hard limit stays as it was.
  NoNewDescriptors() {
    getrlimit(RLIMIT_NOFILE, &Saved);
    const int lowestFree = dup(0);
    close(lowestFree);
    struct rlimit limited = Saved;
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limited);
  }
  // The soft limit goes back up, so that later tests can open files again.
  ~NoNewDescriptors() { setrlimit(RLIMIT_NOFILE, &Saved); }

 private:
  struct rlimit Saved {};
};

TEST_F(HostFilesTest, ASearchGivesWhatItsFolderHeldAtItsFirstCallWhateverComesAfter) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Dir.Write(std::string("sub/") + name, "");
  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("SUB\\*.TXT"), 0).Ok());
  std::set<std::string> names = {block.FoundName()};
  {
    // Set after FindFirst, so the remaining names must come from what that call took in; a
    // FindNext that opened the folder again would fail.
    NoNewDescriptors none;
    DosStatus status;
    while ((status = Files.FindNext()).Ok()) names.insert(block.FoundName());
    // The end must be a true end of the search and not a shortage of descriptors that cut it
    // short.
    EXPECT_EQ(DosCode::NoMoreFiles, status.Code);
  }
  EXPECT_EQ((std::set<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}), names);
}

}  // namespace
}  // namespace orvandl
