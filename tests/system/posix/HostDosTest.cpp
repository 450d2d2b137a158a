// The plain-file services: deletes, read-only files, and links never followed as files.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

TEST_F(HostDosTest, DeleteRemovesTheFileAndItsName) {
  Dir.Write("new.txt", "a");
  Dir.Write("readme.txt", "r");
  ASSERT_TRUE(Files.Delete(Dos("NEW.TXT")).Ok());
  EXPECT_FALSE(fs::exists(Dir / "new.txt"));
  EXPECT_EQ(DosCode::FileNotFound, Files.Delete(Dos("NEW.TXT")).Code);
  EXPECT_EQ(std::set<std::string>{"README.TXT"}, FoundNames(Files, Dos("*.*")));
}

TEST_F(HostDosTest, ReadOnlyFilesAreNeitherWrittenNorDeletedEvenByRoot) {
  const fs::path locked = Dir.Write("locked.txt", "keep");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::AccessDenied, Files.Open(Dos("LOCKED.TXT"), OpenAccess::Write, handle).Code);
  EXPECT_EQ(DosCode::AccessDenied, Files.Create(Dos("LOCKED.TXT"), handle).Code);
  EXPECT_EQ(DosCode::AccessDenied, Files.Delete(Dos("LOCKED.TXT")).Code);
  // Read first, as a rewrite reads it, so that only its being read-only refuses the replacement.
  EXPECT_EQ("keep", ReadAll(Files, Dos("LOCKED.TXT")));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("LOCKED.TXT")).Code);
  EXPECT_EQ("keep", Dir.Read("locked.txt"));
}

TEST_F(HostDosTest, SymbolicLinksAreNeverOpenedWrittenDeletedOrReplaced) {
  const fs::path target = Dir.Write("outside/target.txt", "keep");
  Dir.Write("real.txt", "real");
  fs::create_directory(Dir / "lower");
  fs::create_symlink(target, Dir / "ORVANDL.TMP");
  fs::create_symlink(target, Dir / "lower" / "orvandl.tmp");
  Dir.Write("lower/real.txt", "real");
  for (const std::string folder : {"", "LOWER\\"}) {
    SCOPED_TRACE(folder);
    const std::string link = Dos(folder + "ORVANDL.TMP");
    DosHandle handle = 0;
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
  for (const fs::path& folder : {Dir.Path(), Dir / "lower"})
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_FALSE(entry.is_symlink()) << entry.path();
  EXPECT_EQ((std::set<std::string>{"ORVANDL.TMP", "REAL.TXT"}), FoundNames(Files, Dos("LOWER\\*.*")));
}

}  // namespace
}  // namespace orvandl
