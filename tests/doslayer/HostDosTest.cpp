// The plain-file services: deletes, read-only files, and links never followed as files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using HostDosTest = HostDosFixture;

TEST_F(HostDosTest, DeleteRemovesTheFileAndItsName) {
  Dir.Write("new.txt", "a");
  Dir.Write("readme.txt", "r");
  ASSERT_TRUE(Files.Delete(Dos("NEW.TXT")).Ok());
  EXPECT_FALSE(fs::exists(Dir / "new.txt"));
  EXPECT_EQ(DosCode::FileNotFound, Files.Delete(Dos("NEW.TXT")).Code);
  EXPECT_EQ(std::set<std::string>{"README.TXT"}, FoundNames(Files, Dos("*.*")));
}

// The rewrite reads a file again through the handle of its scan while the name still gives that
// file; once another one stands under the name, the caller must open that.
TEST_F(HostDosTest, ARereadTakesTheFileFromItsStartOnlyWhileItsNameStillGivesIt) {
  Dir.Write("a.txt", "first");
  DosHandle handle = 0;
  ASSERT_TRUE(Files.Open(Dos("A.TXT"), OpenAccess::Read, handle).Ok());
  const auto readRest = [&] {
    std::string bytes;
    std::uint8_t block[512];
    std::uint16_t moved = 0;
    while (Files.Read(handle, block, sizeof block, moved).Ok() && moved > 0)
      bytes.append(reinterpret_cast<const char*>(block), moved);
    return bytes;
  };
  EXPECT_EQ("first", readRest());
  bool same = false;
  ASSERT_TRUE(Files.Reread(handle, Dos("A.TXT"), same).Ok());
  EXPECT_TRUE(same);
  // Grown since it was opened: it is read to its new end.
  std::ofstream(Dir / "a.txt", std::ios::app) << " and more";
  ASSERT_TRUE(Files.Reread(handle, Dos("A.TXT"), same).Ok());
  EXPECT_TRUE(same);
  EXPECT_EQ("first and more", readRest());

  Dir.Write("saved.txt", "another program's");
  fs::rename(Dir / "saved.txt", Dir / "a.txt");
  ASSERT_TRUE(Files.Reread(handle, Dos("A.TXT"), same).Ok());
  EXPECT_FALSE(same);
  fs::remove(Dir / "a.txt");
  ASSERT_TRUE(Files.Reread(handle, Dos("A.TXT"), same).Ok());
  EXPECT_FALSE(same);
  EXPECT_TRUE(Files.Close(handle).Ok());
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
