// What a change would meet, told without making it, on real folders: the same answers as the
// change itself, and nothing touched, locked or probed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using PreviewChecksTest = HostDosFixture;

// Each row asks the check first and then makes the real replacement, and both must give the row's
// code.
TEST_F(PreviewChecksTest, CheckReplaceAnswersAsReplaceDoesForTheOriginal) {
  // A replacement needs an original that is writable and that this run has read: B.TXT fails on
  // its mode alone, C.TXT only because read is false.
  const struct { const char* name; mode_t mode; bool read; std::uint16_t code; } rows[] = {
      {"A.TXT", 0644, true, 0},
      {"B.TXT", 0444, true, DosCode::AccessDenied},
      {"C.TXT", 0644, false, DosCode::AccessDenied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = Dir.Write(row.name, "foo\r\n");
    ASSERT_EQ(0, chmod(file.c_str(), row.mode));
    // Only the act of reading matters here, so the bytes are dropped.
    if (row.read) ReadAll(Files, Dos(row.name));
    const DosStatus checked = Files.CheckReplace(Dos(row.name));
    EXPECT_EQ(row.code, checked.Code);
    EXPECT_EQ("foo\r\n", Dir.Read(row.name));
    EXPECT_FALSE(fs::exists(Dir / "ORVANDL.TMP"));
    ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
    EXPECT_EQ(row.code, Files.Replace(Dos("ORVANDL.TMP"), Dos(row.name)).Code);
    // A refused Replace leaves the work file behind and a successful one has moved it away; remove
    // accepts both, and the next row starts without one.
    fs::remove(Dir / "ORVANDL.TMP");
  }
  EXPECT_EQ(DosCode::FileNotFound, Files.CheckReplace(Dos("MISSING.TXT")).Code);
}

TEST_F(PreviewChecksTest, CheckCreateAnswersAsTheWorkFilesOpeningWithoutTouchingWhatIsThere) {
  // The lambdas capture nothing, so they convert to the plain function pointer setUp.
  const struct { const char* name; void (*setUp)(const ScratchDir&); std::uint16_t code; } rows[] = {
      {"no work file", [](const ScratchDir&) {}, 0},
      {"a leftover to reuse", [](const ScratchDir& dir) { dir.Write("ORVANDL.TMP", "old"); }, 0},
      {"a read-only leftover",
       [](const ScratchDir& dir) { chmod(dir.Write("ORVANDL.TMP", "old").c_str(), 0444); }, DosCode::AccessDenied},
      {"a folder in its place", [](const ScratchDir& dir) { fs::create_directory(dir / "ORVANDL.TMP"); },
       DosCode::AccessDenied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    row.setUp(dir);
    fs::current_path(dir.Path());
    // Made only once the row's folder is filled and entered, so that DosIn gets this folder's path
    // from it and not the fixture's.
    const auto run = NewRun();
    const std::string work = DosIn(*run, "ORVANDL.TMP");
    const bool existed = fs::exists(dir / "ORVANDL.TMP");
    struct stat before {};
    // This fails when there is no work file; the zeroed struct is then never compared.
    lstat((dir / "ORVANDL.TMP").c_str(), &before);
    EXPECT_EQ(row.code, run->CheckCreate(work).Code);
    EXPECT_EQ(existed, fs::exists(dir / "ORVANDL.TMP"));
    if (existed) {
      struct stat after {};
      lstat((dir / "ORVANDL.TMP").c_str(), &after);
      // The same inode shows that the leftover was not deleted and made again under its name,
      // which the test for existence would miss.
      EXPECT_EQ(before.st_ino, after.st_ino);
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    }
    DosHandle handle = 0;
    // The real Create comes last because it may change the leftover. Its handle is closed only if
    // it was opened.
    const DosStatus created = run->Create(work, handle);
    EXPECT_EQ(row.code, created.Code);
    if (created.Ok()) run->Close(handle);
  }
  // The loop ends inside the last row's folder, so the fixture's is made the working one again.
  fs::current_path(Dir.Path());
}

// Another run's held work file is neither taken nor probed: the check answers Ok, and the other
// run still holds it afterwards.
TEST_F(PreviewChecksTest, CheckCreateAndCheckDeleteNeverProbeAnotherRunsLock) {
  const auto other = NewRun();
  DosHandle held = 0;
  ASSERT_TRUE(other->Create(DosIn(*other, "ORVANDL.TMP"), held).Ok());
  EXPECT_TRUE(Files.CheckCreate(Dos("ORVANDL.TMP")).Ok());
  // Here check and service part: the check answers Ok without looking at the lock, while the real
  // Delete below finds the file in use. That refusal also proves that neither check loosened the
  // other run's hold.
  EXPECT_TRUE(Files.CheckDelete(Dos("ORVANDL.TMP")).Ok());
  EXPECT_TRUE(Files.Delete(Dos("ORVANDL.TMP")).InUse());
  EXPECT_TRUE(other->Close(held).Ok());
}

TEST_F(PreviewChecksTest, CheckDeleteRefusesWhatDeleteRefuses) {
  // POSIX lets a read-only file be unlinked if its folder is writable, so the refusal is the DOS
  // layer's own rule.
  chmod(Dir.Write("R.TXT", "x").c_str(), 0444);
  Dir.Write("W.TXT", "x");
  EXPECT_EQ(DosCode::AccessDenied, Files.CheckDelete(Dos("R.TXT")).Code);
  EXPECT_TRUE(Files.CheckDelete(Dos("W.TXT")).Ok());
  EXPECT_EQ(DosCode::FileNotFound, Files.CheckDelete(Dos("NONE.TXT")).Code);
  // W.TXT must still be there although its check answered Ok.
  EXPECT_TRUE(fs::exists(Dir / "R.TXT") && fs::exists(Dir / "W.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Delete(Dos("R.TXT")).Code);
}

TEST_F(PreviewChecksTest, HostPathIsTheHostsNameFromTheWorkingDirectoryOrFromTheRoot) {
  Dir.Write("my-long-notes.txt", "x");
  Dir.Write("sub folder/Config.Ini", "x");
  std::string path;
  ASSERT_TRUE(Files.HostPath(Dos("MY-LON~1.TXT"), path).Ok());
  EXPECT_EQ("my-long-notes.txt", path);
  ASSERT_TRUE(Files.HostPath(Dos("SUBFOL~1\\CONFIG.INI"), path).Ok());
  EXPECT_EQ("sub folder/Config.Ini", path);
  // From inside the subfolder the notes file lies outside the working directory, so its path must
  // now start at the root.
  fs::current_path(Dir / "sub folder");
  const auto run = NewRun();
  // Its own view of the folder above: other tests' folders may give it another alias in this run.
  std::string here;
  ASSERT_TRUE(run->CurrentDirectory(2, here).Ok());
  // Cutting at the last backslash leaves the parent folder: X\Y\SUBFOL~1 becomes X\Y.
  ASSERT_TRUE(run->HostPath("C:\\" + here.substr(0, here.rfind('\\')) + "\\MY-LON~1.TXT", path).Ok());
  // The expected path is canonical so that it also matches when the scratch directory is reached
  // through a link.
  EXPECT_EQ(fs::canonical(Dir.Path()).string() + "/my-long-notes.txt", path);
  fs::current_path(Dir.Path());
}

}  // namespace
}  // namespace orvandl
