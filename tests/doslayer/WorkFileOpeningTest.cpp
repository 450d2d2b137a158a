// Opening for writing: a work file reused only when it is the user's own, made owner-only, locked.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using WorkFileOpeningTest = HostDosFixture;

TEST_F(WorkFileOpeningTest, AnExistingWorkFileIsReusedOnlyWhenItIsTheUsersOwnSingleFile) {
  const fs::path work = Dir.Write("ORVANDL.TMP", "old bytes");
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  DosHandle handle = 0;
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Ok());
  EXPECT_EQ(0600u, ModeOf(work));
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("old bytes", Dir.Read("ORVANDL.TMP"));
  ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));

  // Another link to the same file is a name removed, never written through; the file being read
  // is never written.
  Dir.Write("linked.txt", "linked");
  fs::create_hard_link(Dir / "linked.txt", Dir / "linked.tmp");
  ASSERT_TRUE(Files.Create(Dos("LINKED.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("linked", Dir.Read("linked.txt"));
  EXPECT_EQ("", Dir.Read("linked.tmp"));
  EXPECT_EQ(1u, fs::hard_link_count(Dir / "linked.txt"));
  DosHandle reading = 0;
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Read, reading).Ok());
  EXPECT_EQ(DosCode::AccessDenied, Files.Create(Dos("ORVANDL.TMP"), handle).Code);
  EXPECT_TRUE(Files.Close(reading).Ok());
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));
}

TEST_F(WorkFileOpeningTest, AWorkFileOfAnotherUserIsRemovedAndMadeAfreshNeverWritten) {
  if (!RunningAsRoot()) GTEST_SKIP() << "a file of another user can only be planted by root";
  const fs::path work = Dir.Write("ORVANDL.TMP", "theirs");
  ASSERT_EQ(0, chown(work.c_str(), 65534, 65534));
  const fs::path kept = Dir / "kept";
  fs::create_hard_link(work, kept);
  DosHandle handle = 0;
  EXPECT_EQ(DosCode::FileNotFound, Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Code);
  ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
  EXPECT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("theirs", Dir.Read("kept"));
  struct stat made {};
  ASSERT_EQ(0, lstat(work.c_str(), &made));
  EXPECT_EQ(0u, made.st_uid);
  EXPECT_EQ(0600u, made.st_mode & 07777);
  EXPECT_EQ("", Dir.Read("ORVANDL.TMP"));
}

TEST_F(WorkFileOpeningTest, CreateGivesTheDosNameAsHostNameReadableByItsOwnerOnly) {
  const mode_t previousMask = umask(0277);
  const DosStatus written = WriteFile(Files, Dos("ORVANDL.TMP"), "abc");
  umask(previousMask);
  ASSERT_TRUE(written.Ok());
  EXPECT_EQ("abc", Dir.Read("ORVANDL.TMP"));
  EXPECT_EQ(0600u, ModeOf(Dir / "ORVANDL.TMP"));
  EXPECT_EQ(std::set<std::string>{"ORVANDL.TMP"}, FoundNames(Files, Dos("*.*")));
}

TEST_F(WorkFileOpeningTest, AnotherRunCannotWriteIntoAWorkFileThisRunHolds) {
  Dir.Write("a.txt", "old");
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "mine").Ok());
  const auto otherRun = NewRun();
  DosHandle handle = 0;
  const DosStatus reused = otherRun->Open(DosIn(*otherRun, "ORVANDL.TMP"), OpenAccess::Write, handle);
  EXPECT_EQ(DosCode::AccessDenied, reused.Code);
  EXPECT_EQ(DosReason::SharingViolation, reused.Reason);
  // A create meets it as DOS's critical error reports a sharing violation.
  EXPECT_EQ(DeviceCondition::SharedOrLocked, otherRun->Create(DosIn(*otherRun, "ORVANDL.TMP"), handle).Device);
  EXPECT_EQ("mine", Dir.Read("ORVANDL.TMP"));

  // Nor take it for a leftover and delete it.
  EXPECT_EQ(DosReason::SharingViolation, otherRun->Delete(DosIn(*otherRun, "ORVANDL.TMP")).Reason);

  ReadAll(Files, Dos("A.TXT"));
  ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos("A.TXT")).Ok());
  EXPECT_EQ("mine", Dir.Read("a.txt"));
  // Once in its place, the name is free for the other run's own work file.
  EXPECT_TRUE(WriteFile(*otherRun, DosIn(*otherRun, "ORVANDL.TMP"), "theirs").Ok());
}

}  // namespace
}  // namespace orvandl
