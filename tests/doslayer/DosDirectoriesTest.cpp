// Paths resolved through name tables: the working directory's DOS form, aliases kept, folders held.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <fstream>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using DosDirectoriesTest = HostDosFixture;

// Within a run an alias stays with the file that first got it. In byte order "my-long-nights.txt"
// comes before "my-long-notes.txt", yet the newcomer gets ~2 here, because a program may already
// hold MY-LON~1.TXT as the name of the notes.
TEST_F(DosDirectoriesTest, AnAliasKeepsItsEntryWhenAnotherProcessAddsANameThatWouldTakeIt) {
  Dir.Write("my-long-notes.txt", "notes");
  EXPECT_EQ(std::set<std::string>{"MY-LON~1.TXT"}, FoundNames(Files, Dos("*.*")));

  Dir.Write("my-long-nights.txt", "nights");
  MarkChangedByAnotherProcess(Dir.Path());
  EXPECT_EQ((std::set<std::string>{"MY-LON~1.TXT", "MY-LON~2.TXT"}), FoundNames(Files, Dos("*.*")));
  EXPECT_EQ("notes", ReadAll(Files, Dos("MY-LON~1.TXT")));
  EXPECT_EQ("nights", ReadAll(Files, Dos("MY-LON~2.TXT")));

  // A later run names the directory as it then stands.
  const auto laterRun = NewRun();
  // This run has never listed the folder, so no earlier alias binds it and ~1 now goes to the
  // other file. An alias must not be carried from one run to the next.
  EXPECT_EQ("nights", ReadAll(*laterRun, DosIn(*laterRun, "MY-LON~1.TXT")));
}

// Makes a round trip: the DOS form that CurrentDirectory gives must lead back to the same folder
// when it is used in a path.
TEST_F(DosDirectoriesTest, PathsResolveThroughTheWorkingDirectorysDosForm) {
  Dir.Write("My Projects/src.dir.v2/notes.txt", "in a long-named folder");
  Dir.Write(".config/app/settings.ini", "in a hidden folder");
  // The expected ends show how aliases are made: "My Projects" loses its space and is cut to
  // MYPROJ~1, "src.dir.v2" keeps only its last dot and becomes SRCDIR~1.V2, and ".config" loses
  // its leading dot.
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
    const auto files = NewRun();
    std::string here;
    ASSERT_TRUE(files->CurrentDirectory(2, here).Ok());
    // Only the end is compared, as the scratch folder's own path comes first. The sizes are
    // unsigned, so with a shorter path the subtraction below would wrap and substr would throw.
    ASSERT_GE(here.size(), std::string(row.dosEnd).size());
    EXPECT_EQ(row.dosEnd, here.substr(here.size() - std::string(row.dosEnd).size()));
    EXPECT_EQ(row.bytes, ReadAll(*files, "C:\\" + here + "\\" + row.file));
    // Doubled separators count as one, and "/" separates as "\" does.
    EXPECT_EQ(std::set<std::string>{row.file}, FoundNames(*files, "C:\\" + here + "\\\\*.*"));
    EXPECT_EQ(std::set<std::string>{row.file}, FoundNames(*files, "C:/" + here + "/*.*"));
  }
  fs::current_path("/");
  std::string root;
  ASSERT_TRUE(Files.CurrentDirectory(2, root).Ok());
  // The root is an empty string, and other folders come without a leading separator, so whoever
  // builds a path puts "C:\" in front.
  EXPECT_EQ("", root);
}

TEST_F(DosDirectoriesTest, ADeletedWorkingDirectoryCannotBeGiven) {
  fs::create_directory(Dir / "gone");
  fs::current_path(Dir / "gone");
  std::string path;
  // The call succeeds while the folder exists, so the failure below comes from the removal and
  // nothing else.
  EXPECT_TRUE(Files.CurrentDirectory(2, path).Ok());
  fs::remove(Dir / "gone");
  EXPECT_EQ(DosCode::InvalidDrive, Files.CurrentDirectory(2, path).Code);
}

TEST_F(DosDirectoriesTest, OnlyDriveCExists) {
  std::string path;
  // Drives count from 0 for A, so 2 is C. The loop below tries both neighbours of C and the two
  // ends of the alphabet.
  EXPECT_EQ(2, Files.CurrentDrive());
  EXPECT_TRUE(Files.DriveFreeSpace(2).Ok());
  for (std::uint8_t drive : {0, 1, 3, 25}) {
    SCOPED_TRACE(static_cast<int>(drive));
    EXPECT_EQ(DosCode::InvalidDrive, Files.DriveFreeSpace(drive).Code);
    EXPECT_EQ(DosCode::InvalidDrive, Files.CurrentDirectory(drive, path).Code);
  }
}

TEST_F(DosDirectoriesTest, ALinkToADirectoryTypedInAPathIsFollowed) {
  Dir.Write("games/a.ini", "[a]");
  // The target is relative and is resolved from the folder that holds the link, not from the
  // working directory.
  fs::create_directory_symlink("games", Dir / "jeux");
  EXPECT_EQ(std::set<std::string>{"A.INI"}, FoundNames(Files, Dos("JEUX\\*.*")));
  EXPECT_EQ("[a]", ReadAll(Files, Dos("JEUX\\A.INI")));
}

// The code tells where the lookup failed. A missing last component is FileNotFound; a missing
// folder, a plain file used as a folder, a network path or another drive is PathNotFound. Open and
// Delete must agree on it, and a search finds nothing.
TEST_F(DosDirectoriesTest, PathsThatLeadNowhereAreFileOrPathNotFound) {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    DosHandle handle = 0;
    EXPECT_EQ(row.code, Files.Open(row.path, OpenAccess::Read, handle).Code);
    EXPECT_EQ(row.code, Files.Delete(row.path).Code);
    EXPECT_TRUE(FoundNames(Files, row.path).empty());
  }
}

TEST_F(DosDirectoriesTest, WhatTheUserMayNotReadIsAccessDeniedOrPathNotFound) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads and lists everything";
  const fs::path secret = Dir.Write("secret.txt", "");
  fs::permissions(secret, fs::perms::none);
  Dir.Write("closed/inside.txt", "");
  // Execute without read lets the owner enter the folder but not list it. With no list there is no
  // way from a DOS name to a host name, so the file inside is PathNotFound, not AccessDenied.
  fs::permissions(Dir / "closed", fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                                      fs::perms::others_exec);
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::AccessDenied, Files.Open(Dos("SECRET.TXT"), OpenAccess::Read, handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Open(Dos("CLOSED\\INSIDE.TXT"), OpenAccess::Read, handle).Code);
  SearchBlock block;
  Files.SetTransferArea(block);
  EXPECT_EQ(DosCode::PathNotFound, Files.FindFirst(Dos("CLOSED\\*.*"), 0).Code);
}

TEST_F(DosDirectoriesTest, AChangeByAnotherProcessInTheSameTickAsTheListingIsSeen) {
  Dir.Write("first.txt", "");
  EXPECT_EQ(std::set<std::string>{"FIRST.TXT"}, FoundNames(Files, Dos("*.*")));
  // Taken after the first listing, so these are the times the folder had when it was listed.
  // Putting them back after the second write leaves a modification time that shows no change, and
  // a listing kept on that time alone would miss SECOND.TXT.
  struct stat before {};
  ASSERT_EQ(0, stat(Dir.Path().c_str(), &before));
  Dir.Write("second.txt", "");
  // Within one tick of the host's file clock the directory's time stays as it was.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, Dir.Path().c_str(), times, 0));
  EXPECT_EQ((std::set<std::string>{"FIRST.TXT", "SECOND.TXT"}), FoundNames(Files, Dos("*.*")));
}

TEST_F(DosDirectoriesTest, AFolderDeeperThanTheHostTakesInOnePathIsReachedAllTheSame) {
  // Twenty folders of 251 bytes each: about 5,000 bytes of host path, a short DOS form.
  const std::string name = "a" + std::string(250, ' ');
  // The process goes down one name at a time, because the whole path, 20 names of 251 bytes and
  // their separators, passes the 4096 bytes that Linux takes in one path.
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(0, mkdir(name.c_str(), 0700));
    ASSERT_EQ(0, chdir(name.c_str()));
  }
  std::ofstream("x.txt", std::ios::binary) << "deep";
  const auto run = NewRun();
  EXPECT_EQ("deep", ReadAll(*run, DosIn(*run, "X.TXT")));
  EXPECT_EQ(std::set<std::string>{"X.TXT"}, FoundNames(*run, DosIn(*run, "*.*")));
  // Paths this long are beyond the removal by path, so the folders go one by one.
  ASSERT_EQ(0, unlink("x.txt"));
  // The way back is from the bottom up: a folder can be removed only when it is empty, and only by
  // its short relative name from its parent. The loop ends in the folder where the test began.
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(0, chdir(".."));
    ASSERT_EQ(0, rmdir(name.c_str()));
  }
}

// The same DOS path is used while the run still holds the folder and after it has let go, with
// another folder put in its place in between. Neither time may the path end in the replacement.
TEST_F(DosDirectoriesTest, AFolderOnceResolvedStaysTheFolderItWasOrLeadsNowhere) {
  Dir.Write("sub/a.txt", "inside");
  Dir.Write("sub/b.txt", "inside b");
  Dir.Write("outside/a.txt", "outside");
  Dir.Write("outside/b.txt", "outside b");
  ASSERT_EQ("inside", ReadAll(Files, Dos("SUB\\A.TXT")));
  // A rename changes the folder's name but not its identity. The link then takes the old name, so
  // a fresh lookup of "sub" by name ends in "outside", where files of the same names wait with
  // other bytes.
  fs::rename(Dir / "sub", Dir / "moved");
  fs::create_directory_symlink(Dir / "outside", Dir / "sub");
  // Still held: the folder that was resolved, wherever it is now.
  EXPECT_EQ("inside b", ReadAll(Files, Dos("SUB\\B.TXT")));

  // Let go among more folders than a run holds, it is looked for again and is another one.
  for (int i = 0; i < 20; ++i) {
    Dir.Write("d" + std::to_string(i) + "/x.txt", "");
    // The search is what makes the run resolve each folder; writing the file on the host side
    // alone would push nothing out.
    FoundNames(Files, Dos("D" + std::to_string(i) + "\\*.*"));
  }
  DosHandle handle = 0;
  // A.TXT does exist behind the link, so a lookup that did not notice the swap would succeed here.
  // Open, Create, Delete and FindFirst each have to refuse.
  EXPECT_EQ(DosCode::PathNotFound, Files.Open(Dos("SUB\\A.TXT"), OpenAccess::Read, handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Create(Dos("SUB\\ORVANDL.TMP"), handle).Code);
  EXPECT_EQ(DosCode::PathNotFound, Files.Delete(Dos("SUB\\B.TXT")).Code);
  SearchBlock block;
  Files.SetTransferArea(block);
  EXPECT_EQ(DosCode::PathNotFound, Files.FindFirst(Dos("SUB\\*.*"), 0).Code);
  // Looked at from the host side: the refused Create left nothing behind and the refused Delete
  // took nothing away.
  EXPECT_FALSE(fs::exists(Dir / "outside" / "ORVANDL.TMP"));
  EXPECT_EQ("outside b", Dir.Read("outside/b.txt"));
}

// A search under way does not end early when its folder turns out to be another one. It hands on
// the names it still has, and the caller meets the failure on opening them, instead of taking a
// short list for a complete one.
TEST_F(DosDirectoriesTest, ASearchWhoseFolderWasLetGoAndSwappedGivesItsNamesForTheFailureToBeMet) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Dir.Write(std::string("sub/") + name, "inside");
  Dir.Write("outside/a.txt", "outside");
  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("SUB\\*.*"), 0).Ok());
  fs::rename(Dir / "sub", Dir / "moved");
  fs::create_directory_symlink(Dir / "outside", Dir / "sub");
  for (int i = 0; i < 20; ++i) {
    Dir.Write("d" + std::to_string(i) + "/x.txt", "");
    FoundNames(Files, Dos("D" + std::to_string(i) + "\\*.*"));
  }
  // Looked for again, the folder is another one: the search is never answered from there.
  Files.SetTransferArea(block);
  std::set<std::string> rest;
  for (DosStatus status = Files.FindNext(); status.Ok(); status = Files.FindNext()) rest.insert(block.FoundName());
  // Three files less the one that FindFirst gave.
  EXPECT_EQ(2u, rest.size());
  for (const std::string& name : rest) {
    DosHandle handle = 0;
    EXPECT_EQ(DosCode::PathNotFound, Files.Open(Dos("SUB\\" + name), OpenAccess::Read, handle).Code) << name;
  }
}

}  // namespace
}  // namespace orvandl
