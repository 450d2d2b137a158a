// What the host sees: the last failed service, paths as the host names them, a folder's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using HostViewsTest = HostDosFixture;

// Three services run in turn, one refused, one that succeeds and one refused again, with the view
// asked after each. A missing file has no host name to show, so its DOS spelling stands in the
// path.
TEST_F(HostViewsTest, TheLastFailureIsSeenOnlyWhileItIsTheLastServiceCalled) {
  const fs::path locked = Dir.Write("sub/locked.txt", "keep");
  fs::permissions(locked, fs::perms::owner_read);
  DosHandle handle = 0;
  ASSERT_FALSE(Files.Open(Dos("MISSING.TXT"), OpenAccess::Read, handle).Ok());
  HostView failed = Files.LastFailure();
  EXPECT_EQ(HostCause::NotFound, failed.Cause);
  EXPECT_EQ("MISSING.TXT", failed.HostPath);

  // WriteFile ends in a Close that succeeds, and that is enough to clear the failure of the Open
  // before it.
  ASSERT_TRUE(WriteFile(Files, Dos("SUB\\ORVANDL.TMP"), "new").Ok());
  EXPECT_EQ(HostCause::None, Files.LastFailure().Cause);

  // This run has not read LOCKED.TXT, which by itself would refuse the replacement; the view must
  // still name the read-only mode, the cause its remedy can lift.
  ASSERT_FALSE(Files.Replace(Dos("SUB\\ORVANDL.TMP"), Dos("SUB\\LOCKED.TXT")).Ok());
  failed = Files.LastFailure();
  EXPECT_EQ(HostCause::ReadOnly, failed.Cause);
  EXPECT_EQ("sub/locked.txt", failed.HostPath);
  EXPECT_EQ("chmod u+w sub/locked.txt", failed.Remedy);
  // Asking changes nothing: the view is the same, and so is the file.
  EXPECT_EQ("sub/locked.txt", Files.LastFailure().HostPath);
  EXPECT_EQ("keep", Dir.Read("sub/locked.txt"));
}

TEST_F(HostViewsTest, PathsAreRelativeInsideTheWorkingFolderAndFromTheRootElsewhere) {
  Dir.Write("my notes.txt", "x");
  fs::create_directories(Dir / "a" / "b");
  // A path is followed as far as its folders exist: in A\C\X.TXT the folder C is missing, so the
  // view stops at a/C and drops X.TXT. Only the shell form is quoted, here for the space. The
  // working folder itself has no relative name and is given from the root.
  const struct { std::string path; std::string host; std::string shell; HostCause cause; } rows[] = {
      {Dos("MYNOTE~1.TXT"), "my notes.txt", "'my notes.txt'", HostCause::None},
      {Dos("A\\B\\"), "a/b", "a/b", HostCause::None},
      {Dos("A\\C\\X.TXT"), "a/C", "a/C", HostCause::FolderNotFound},
      {Dos(""), Dir.Path().string(), Dir.Path().string(), HostCause::None},
      {"C:\\", "/", "/", HostCause::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const HostView view = Files.ViewOf(row.path, FileUse::Read);
    EXPECT_EQ(row.host, view.HostPath);
    EXPECT_EQ(row.shell, view.ShellPath);
    EXPECT_EQ(row.cause, view.Cause);
  }
}

TEST_F(HostViewsTest, AFolderIsListedInTheOrderItsAliasesAreNumbered) {
  for (const char* name : {"zeta.txt", "b.txt", "B.TXT", "long-name.txt", ".hidden"}) Dir.Write(name, "x");
  fs::create_directory(Dir / "docs");
  fs::create_symlink("b.txt", Dir / "link");
  std::vector<NameView> names;
  ASSERT_TRUE(Files.ListNames(Dos(""), names).Ok());
  std::vector<std::string> listed;
  for (const NameView& entry : names)
    listed.push_back(entry.DosName + " " + entry.HostName + (entry.Folder ? " <REP>" : "") + (entry.Skipped ? " -" : ""));
  // Plain names come first, in byte order, then the aliased ones in theirs. B.TXT sorts before
  // b.txt and keeps the plain name, so its twin becomes B~1.TXT. Hidden files and links are marked
  // as skipped but still take a DOS name.
  EXPECT_EQ((std::vector<std::string>{"B.TXT B.TXT", "DOCS docs <REP>", "LINK link -", "ZETA.TXT zeta.txt",
                                      "HIDDEN~1 .hidden -", "B~1.TXT b.txt", "LONG-N~1.TXT long-name.txt"}),
            listed);
}

}  // namespace
}  // namespace orvandl
