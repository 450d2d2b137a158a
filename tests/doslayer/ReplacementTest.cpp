// The replacement: names, modes and ACL kept, a refusal that leaves the work file, an original changed since read.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <fstream>

#include "HostDosFixture.h"
#include "AccessAcl.h"

namespace orvandl {
namespace {

using ReplacementTest = HostDosFixture;

// Plays a save on real host files: an original is made under Dir, a work file is written and the
// original read through Files, then Replace puts the work file in the original's place. Writing
// and reading may come in either order, but both must go through the same Files before Replace,
// which refuses an original it no longer remembers and a work file it did not write. The host side
// is then checked for content, mode and ACL, after refusals as well as successes.
TEST_F(ReplacementTest, ReplaceKeepsTheOriginalsExactHostNameAndModes) {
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
    // The content is not needed here; the read is what lets Replace accept this original, since it
    // compares the file with its state when read.
    ReadAll(Files, Dos(row.dos));
    ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos(row.dos)).Ok());
    EXPECT_EQ("new", Dir.Read(row.host));
    EXPECT_EQ(row.mode, ModeOf(original));
    EXPECT_FALSE(fs::exists(Dir / "ORVANDL.TMP"));
    EXPECT_EQ(1u, FoundNames(Files, Dos(row.dos)).size());
    EXPECT_TRUE(FoundNames(Files, Dos("ORVANDL.TMP")).empty());
  }
  // The last pass of the loop used up the work file, so this fails on the source name. Further
  // down the work file exists again, and the missing original is what fails.
  EXPECT_EQ(DosCode::FileNotFound, Files.Replace(Dos("ORVANDL.TMP"), Dos("CONFIG.INI")).Code);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  EXPECT_EQ(DosCode::FileNotFound, Files.Replace(Dos("ORVANDL.TMP"), Dos("MISSING.TXT")).Code);
}

TEST_F(ReplacementTest, AReplacementFromAnotherDriveIsRefusedAsNotTheSameDevice) {
  Dir.Write("a.txt", "old");
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  ReadAll(Files, Dos("A.TXT"));
  // Each call puts one side on drive D, once in capitals and once in lower case; the refusal must
  // leave both files as they were.
  EXPECT_EQ(DosCode::NotSameDevice, Files.Replace("D:\\ORVANDL.TMP", Dos("A.TXT")).Code);
  EXPECT_EQ(DosCode::NotSameDevice, Files.Replace(Dos("ORVANDL.TMP"), "d:\\A.TXT").Code);
  EXPECT_EQ("old", Dir.Read("a.txt"));
  EXPECT_EQ("new", Dir.Read("ORVANDL.TMP"));
}

TEST_F(ReplacementTest, ReplaceCopiesTheOriginalsAclAndNeverAddsOne) {
  constexpr std::uint32_t none = 0xFFFFFFFF;
  // Each entry holds a tag, permission bits and an id, and only the named user (0x02) has a real
  // id, 65534. The rights agree with the 0640 set below: owner 6, mask 4 as the group bits, others
  // 0.
  const std::string readerAcl = AclBytes({{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none}, {0x10, 4, none},
                                          {0x20, 0, none}});
  const fs::path withAcl = Dir.Write("acl/shared.txt", "old");
  ASSERT_EQ(0, chmod(withAcl.c_str(), 0640));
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
  // Set only after plain.txt exists, so that the original has no ACL while the work file made next
  // inherits one.
  ASSERT_EQ(0, setxattr((Dir / "inherit").c_str(), "system.posix_acl_default", defaultAcl.data(), defaultAcl.size(), 0));
  ASSERT_TRUE(WriteFile(Files, Dos("INHERIT\\ORVANDL.TMP"), "new").Ok());
  // Without an inherited ACL on the work file, the empty ACL expected at the end would prove
  // nothing.
  ASSERT_NE("", AclOf(Dir / "inherit" / "ORVANDL.TMP"));
  ReadAll(Files, Dos("INHERIT\\PLAIN.TXT"));
  ASSERT_TRUE(Files.Replace(Dos("INHERIT\\ORVANDL.TMP"), Dos("INHERIT\\PLAIN.TXT")).Ok());
  EXPECT_EQ("", AclOf(plain));
  EXPECT_EQ(0644u, ModeOf(plain));
}

TEST_F(ReplacementTest, ARefusedReplacementLeavesTheWorkFileAsItWas) {
  if (RunningAsRoot()) GTEST_SKIP() << "root may rename in a directory it cannot write";
  const fs::path original = Dir.Write("shared/original.txt", "old");
  ASSERT_EQ(0, chmod(original.c_str(), 0644));
  ASSERT_TRUE(WriteFile(Files, Dos("SHARED\\ORVANDL.TMP"), "new").Ok());
  // Read and search rights still let ReadAll open the original, but a rename needs write
  // permission on the folder.
  fs::permissions(Dir / "shared", fs::perms::owner_read | fs::perms::owner_exec);
  ReadAll(Files, Dos("SHARED\\ORIGINAL.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("SHARED\\ORVANDL.TMP"), Dos("SHARED\\ORIGINAL.TXT")).Code);
  fs::permissions(Dir / "shared", fs::perms::owner_all);
  EXPECT_EQ("old", Dir.Read("shared/original.txt"));
  EXPECT_EQ("new", Dir.Read("shared/ORVANDL.TMP"));
  // The original has 0644, so a mode given to the work file for the replacement must not remain
  // after the refusal.
  EXPECT_EQ(0600u, ModeOf(Dir / "shared" / "ORVANDL.TMP"));
}

TEST_F(ReplacementTest, ReplaceRefusesAnOriginalChangedSinceItWasReadAndAWorkFileNotWrittenHere) {
  const struct {
    const char* name;
    const char* dos;
    void (*change)(const fs::path&);
    const char* after;
  } rows[] = {
      {"swapped.txt", "SWAPPED.TXT", [](const fs::path& path) {
         // The stream is a temporary, closed at the end of this statement, so the text is complete
         // before the rename gives the name to another file.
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
    row.change(original);
    EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), dos).Code);
    EXPECT_EQ(row.after, Dir.Read(row.name));
    EXPECT_EQ("new", Dir.Read("ORVANDL.TMP"));
  }
  // A work file that another program put there is no copy of this run's.
  Dir.Write("plain.txt", "old");
  ReadAll(Files, Dos("PLAIN.TXT"));
  fs::remove(Dir / "ORVANDL.TMP");
  Dir.Write("ORVANDL.TMP", "planted");
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("PLAIN.TXT")).Code);
  EXPECT_EQ("old", Dir.Read("plain.txt"));
}

// Nothing is kept of the files read long ago, so a run over any number of files stays small.
TEST_F(ReplacementTest, OnlyAFileAmongTheLastSixteenReadMayBeReplaced) {
  // Seventeen files are read, F0 to F16, one more than are remembered: F0 drops out and F1 is then
  // the oldest left.
  for (int index = 0; index <= 16; ++index) {
    const std::string name = "F" + std::to_string(index) + ".TXT";
    Dir.Write(name, "old");
    ASSERT_EQ("old", ReadAll(Files, Dos(name)));
  }
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("F0.TXT")).Code);
  EXPECT_EQ("old", Dir.Read("F0.TXT"));
  EXPECT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos("F1.TXT")).Ok());
  EXPECT_EQ("new", Dir.Read("F1.TXT"));
}

}  // namespace
}  // namespace orvandl
