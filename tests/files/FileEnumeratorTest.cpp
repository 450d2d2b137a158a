// Which names a search gives, in what order, and how its position survives what happens between calls.
#include "FileEnumerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultyDos.h"
#include "LoggingDos.h"
#include "RaisedNumber.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

// Every name of one pass, from FirstMatch to the first empty text.
std::vector<std::string> Pass(FileEnumerator& files, const Text& pattern) {
  std::vector<std::string> names;
  // The empty text ends the loop at once, because a further NextMatch would raise 5.
  for (Text name = files.FirstMatch(pattern); !name.Empty(); name = files.NextMatch())
    names.push_back(name.Str());
  return names;
}

using Names = std::vector<std::string>;

// Names come in the order the entries were added, not sorted. Directories, hidden and system files
// are left out, while read-only and archive files are given. *.* also takes README, which has no
// extension.
TEST(FileEnumerator, GivesThePlainFilesInDirectoryOrder) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\B.INI", "foo=1\r\n");
  dos.AddDirectory("C:\\JEUX\\SUB.INI");
  dos.AddFile("C:\\JEUX\\HIDDEN.INI", "", DosAttribute::Hidden);
  dos.AddFile("C:\\JEUX\\SYSTEM.INI", "", DosAttribute::System);
  dos.AddFile("C:\\JEUX\\LOCKED.INI", "", DosAttribute::ReadOnly | DosAttribute::Archive);
  dos.AddFile("C:\\JEUX\\A.INI", "");
  dos.AddFile("C:\\JEUX\\README", "");
  FileEnumerator files(dos);
  EXPECT_EQ((Names{"B.INI", "LOCKED.INI", "A.INI", "README"}), Pass(files, "C:\\JEUX\\*.*"));
  EXPECT_EQ((Names{"B.INI", "LOCKED.INI", "A.INI"}), Pass(files, "C:\\JEUX\\*.INI"));
  EXPECT_EQ((Names{"README"}), Pass(files, "C:\\JEUX\\README"));
}

// The pattern is made a full path first, and *.* is added only when nothing names a last
// component. With \JEUX current, ".." becomes C:\*.*, while "\JEUX" stays C:\JEUX and searches for
// that one name. A doubled backslash is kept.
TEST(FileEnumerator, SearchesEveryFileOfADirectoryWhenTheLastComponentIsEmpty) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\JEUX\\A.INI", "");
  const struct { const char* pattern; const char* searched; } rows[] = {
      {"", "C:\\JEUX\\*.*"},      {"C:", "C:\\JEUX\\*.*"},       {".", "C:\\JEUX\\*.*"},
      {"..", "C:\\*.*"},          {"\\JEUX\\", "C:\\JEUX\\*.*"}, {"\\JEUX\\\\", "C:\\JEUX\\\\*.*"},
      {"*.INI", "C:\\JEUX\\*.INI"}, {"\\JEUX", "C:\\JEUX"},
  };
  // The enumerator works through the log, so the last entry after FirstMatch is the search it
  // sent, whether or not that search found a name.
  LoggingDos log(dos);
  FileEnumerator files(log);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    files.FirstMatch(row.pattern);
    EXPECT_EQ(DosCall::FindFirst, log.Log().back().Call);
    EXPECT_EQ(row.searched, log.Log().back().Path);
  }
}

// Without the closing backslash JEUX matches just the directory entry, which is never given, so
// the result is empty; TOOLS is a file and is given under the same form of pattern. SUB holds only
// a directory, a hidden and a system file, so searching inside it gives nothing either.
TEST(FileEnumerator, NamesADirectoryOnlyThroughItsFiles) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  FileEnumerator files(dos);
  EXPECT_EQ("A.INI", files.FirstMatch("JEUX\\").Str());
  EXPECT_EQ("", files.FirstMatch("JEUX").Str());
  dos.AddFile("C:\\TOOLS", "");
  EXPECT_EQ("TOOLS", files.FirstMatch("TOOLS").Str());
  dos.AddDirectory("C:\\JEUX\\SUB\\DEEP");
  dos.AddFile("C:\\JEUX\\SUB\\H.TXT", "", DosAttribute::Hidden);
  dos.AddFile("C:\\JEUX\\SUB\\S.TXT", "", DosAttribute::System);
  EXPECT_EQ("", files.FirstMatch("C:\\JEUX\\SUB\\").Str());
}

// A missing directory, no match, a network path and a refused access all look alike to the caller:
// an empty text and no error. Since the last FirstMatch gave no name, no search is running and
// NextMatch raises 5.
TEST(FileEnumerator, GivesTheEmptyTextForEveryFailureOfTheSearch) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  FaultyDos faults(dos);
  FileEnumerator files(faults);
  EXPECT_EQ("", files.FirstMatch("C:\\NONE\\*.*").Str());
  EXPECT_EQ("", files.FirstMatch("C:\\JEUX\\*.TXT").Str());
  EXPECT_EQ("", files.FirstMatch("\\\\SRV\\VOL\\*.*").Str());
  faults.Fail(DosCall::FindFirst, DosStatus::Failure(DosCode::AccessDenied));
  faults.Fail(DosCall::FindNext, DosStatus::Failure(DosCode::AccessDenied));
  EXPECT_EQ("", files.FirstMatch("C:\\JEUX\\*.*").Str());
  EXPECT_EQ(5, RaisedNumber([&] { files.NextMatch(); }));
}

// These are not taken for an empty directory: an unknown drive raises 68, a name with a plus sign
// 64, and a drive that is not ready 71.
TEST(FileEnumerator, RaisesWhatTheQualificationRefusesAndDeviceFailures) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  FileEnumerator files(dos);
  EXPECT_EQ(68, RaisedNumber([&] { files.FirstMatch("Q:*.*"); }));
  EXPECT_EQ(64, RaisedNumber([&] { files.FirstMatch("A+B.INI"); }));
  dos.NotReady('C');
  EXPECT_EQ(71, RaisedNumber([&] { files.FirstMatch("\\JEUX\\*.*"); }));
}

TEST(FileEnumerator, RaisesADeviceFailureMetByTheRunningSearch) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  dos.AddFile("C:\\JEUX\\B.INI", "");
  FileEnumerator files(dos);
  ASSERT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.*").Str());
  // The drive fails after the first name was given. The pass must not look finished, so NextMatch
  // raises 71 instead of giving the empty text.
  dos.NotReady('C');
  EXPECT_EQ(71, RaisedNumber([&] { files.NextMatch(); }));
}

TEST(FileEnumerator, RunsOnlyWhileTheLastCallGaveAName) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  FileEnumerator files(dos);
  EXPECT_EQ(5, RaisedNumber([&] { files.NextMatch(); }));

  EXPECT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.*").Str());
  // A first match that the qualification refuses leaves the running search as it was.
  EXPECT_EQ(64, RaisedNumber([&] { files.FirstMatch("A+B"); }));
  // The empty text, and not error 5, shows that the search for *.* is still the running one. This
  // answer ends it, so the next call raises 5.
  EXPECT_EQ("", files.NextMatch().Str());
  EXPECT_EQ(5, RaisedNumber([&] { files.NextMatch(); }));

  // Unlike a refused pattern, a search that was made and found nothing leaves none running.
  EXPECT_EQ("", files.FirstMatch("C:\\JEUX\\*.TXT").Str());
  EXPECT_EQ(5, RaisedNumber([&] { files.NextMatch(); }));
}

TEST(FileEnumerator, StartsAfreshAtEveryFirstMatch) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "");
  dos.AddFile("C:\\JEUX\\B.INI", "");
  FileEnumerator files(dos);
  EXPECT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.INI").Str());
  // A second FirstMatch with the same pattern gives the first name again instead of going on to
  // B.INI.
  EXPECT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.INI").Str());
  EXPECT_EQ("B.INI", files.NextMatch().Str());
}

TEST(FileEnumerator, KeepsItsPlaceThroughTheRewritersWorkBetweenCalls) {
  SimulatedDos dos;
  for (const char* name : {"A.INI", "B.INI", "C.INI", "D.INI", "E.INI"})
    dos.AddFile(std::string("C:\\JEUX\\") + name, "foo=1\r\n");
  FileEnumerator files(dos);
  ASSERT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.INI").Str());

  // A delete runs a search of its own in a block of its own.
  SearchBlock ownSearch;
  // The transfer area now belongs to another search and is not put back, so NextMatch cannot count
  // on finding it as FirstMatch left it.
  dos.SetTransferArea(ownSearch);
  ASSERT_TRUE(dos.FindFirst("C:\\JEUX\\A.INI", 0).Ok());
  ASSERT_TRUE(dos.Delete("C:\\JEUX\\A.INI").Ok());
  // B.INI goes before it was given, so the next name has to be C.INI: entries that vanish ahead of
  // the search are passed over without ending it.
  ASSERT_TRUE(dos.Delete("C:\\JEUX\\B.INI").Ok());
  EXPECT_EQ("C.INI", files.NextMatch().Str());

  // D.INI read, its work file written, and the work file in its place.
  DosHandle handle;
  ASSERT_TRUE(dos.Open("C:\\JEUX\\D.INI", OpenAccess::Read, handle).Ok());
  ASSERT_TRUE(dos.Close(handle).Ok());
  ASSERT_TRUE(dos.Create("C:\\JEUX\\ORVANDL.TMP", handle).Ok());
  ASSERT_TRUE(dos.Close(handle).Ok());
  // D.INI is still ahead of the search here, since C.INI was the last name given. It has to come
  // exactly once, with its new content, and the work file does not match *.INI.
  ASSERT_TRUE(dos.Replace("C:\\JEUX\\ORVANDL.TMP", "C:\\JEUX\\D.INI").Ok());
  EXPECT_EQ("D.INI", files.NextMatch().Str());
  EXPECT_EQ("E.INI", files.NextMatch().Str());
  EXPECT_EQ("", files.NextMatch().Str());
}

TEST(FileEnumerator, GivesNoNameTwiceInOnePass) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "foo=1\r\n");
  dos.AddFile("C:\\JEUX\\B.INI", "foo=1\r\n");
  FileEnumerator files(dos);
  ASSERT_EQ("A.INI", files.FirstMatch("C:\\JEUX\\*.INI").Str());
  // A replaced file may stand as a new entry behind the search position.
  ASSERT_TRUE(dos.Delete("C:\\JEUX\\A.INI").Ok());
  dos.AddFile("C:\\JEUX\\A.INI", "bar=1\r\n");
  // The new A.INI stands behind B.INI in the directory, so the search meets it again; it was
  // already given in this pass and is skipped, which leaves the empty text.
  EXPECT_EQ("B.INI", files.NextMatch().Str());
  EXPECT_EQ("", files.NextMatch().Str());
  // A new pass starts with no names given, so A.INI comes again, now in its new place after B.INI.
  EXPECT_EQ((Names{"B.INI", "A.INI"}), Pass(files, "C:\\JEUX\\*.INI"));
}

}  // namespace
}  // namespace orvandl
