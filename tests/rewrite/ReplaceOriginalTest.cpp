// The deletion of files against the simulated DOS: what it deletes and what it refuses. The
// replacement of an original is tested through the rewrite, whose last step it is.
#include "ReplaceOriginal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChannelTable.h"
#include "FaultyDos.h"
#include "QualifyPath.h"
#include "RaisedNumber.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

// Only the attributes decide among the four .BAK files: A and B go, while hidden C and system D
// match the pattern yet stay. E.TXT stays because its name does not match.
TEST(DeleteFile, DeletesEveryPlainFileThatMatches) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.BAK", "a");
  dos.AddFile("C:\\B.BAK", "b");
  dos.AddFile("C:\\C.BAK", "c", DosAttribute::Hidden);
  dos.AddFile("C:\\D.BAK", "d", DosAttribute::System);
  dos.AddFile("C:\\E.TXT", "e");
  ChannelTable channels(dos);
  DeleteFile(dos, channels, QualifyPath(dos, "C:\\*.BAK"));
  EXPECT_EQ((std::vector<std::string>{"C.BAK", "D.BAK", "E.TXT"}), dos.Names("C:\\"));
}

// Each row makes one call of DeleteFile on a fresh disk and compares the number it raises; 0
// stands for nothing raised, as in the last row.
TEST(DeleteFile, RaisesItsNumberForWhatItRefuses) {
  const struct {
    const char* name;
    const char* file;
    // Empty for a row that needs no more than the three files, hence the test before the call.
    std::function<void(FaultyDos&, ChannelTable&)> setUp;
    std::int16_t number;
    // Speaks of C:\A.TXT alone; the hidden and the read-only file must outlive every row.
    bool deleted;
  } rows[] = {
      {"no such file", "C:\\NONE.TXT", nullptr, 53, false},
      {"no such directory", "C:\\NODIR\\A.TXT", nullptr, 53, false},
      {"only a hidden file", "C:\\H.TXT", nullptr, 53, false},
      {"a malformed name", "C:\\A+B.TXT", nullptr, 64, false},
      {"a drive that does not exist", "Q:A.TXT", nullptr, 68, false},
      {"a file open on a channel", "C:\\*.TXT", [](FaultyDos&, ChannelTable& c) { c.OpenInput("C:\\A.TXT", 1); },
       55, false},
      {"a read-only file", "C:\\R.TXT", nullptr, 75, false},
      {"a delete refused for lack of access", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::AccessDenied)); }, 75,
       false},
      {"a delete refused because the file is in use", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) {
         // The code is AccessDenied as in the row before, where it gives 75; the reason
         // LockViolation alone turns it into 70.
         faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation));
       },
       70, false},
      {"a delete refused for another reason", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::PathNotFound)); }, 53,
       false},
      {"a device failure in the delete", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::DeviceFailure(DeviceCondition::WriteProtected)); },
       70, false},
      {"a device failure in the search", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::FindFirst, DosStatus::DeviceFailure(DeviceCondition::UnknownMedium)); },
       72, false},
      {"a file name in lower case", "c:\\a.txt", nullptr, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a");
    dos.AddFile("C:\\H.TXT", "h", DosAttribute::Hidden);
    dos.AddFile("C:\\R.TXT", "r", DosAttribute::ReadOnly);
    FaultyDos faults(dos);
    // The channels sit on the same faulty layer that DeleteFile is given, so both work on one set
    // of files.
    ChannelTable channels(faults);
    if (row.setUp) row.setUp(faults, channels);
    // QualifyPath runs inside the lambda, so a number counts whether the path or the deletion
    // raises it.
    EXPECT_EQ(row.number, RaisedNumber([&] { DeleteFile(faults, channels, QualifyPath(faults, row.file)); }));
    EXPECT_EQ(!row.deleted, dos.Exists("C:\\A.TXT"));
    EXPECT_TRUE(dos.Exists("C:\\H.TXT") && dos.Exists("C:\\R.TXT"));
  }
}

// A DOS search keeps its place in the transfer area. A deletion in the middle of another search
// must leave that search's block as it was, or FindNext could not go on to B.TXT.
TEST(DeleteFile, SearchesInABlockOfItsOwn) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a");
  dos.AddFile("C:\\X.BAK", "x");
  dos.AddFile("C:\\B.TXT", "b");
  ChannelTable channels(dos);
  SearchBlock running;
  dos.SetTransferArea(running);
  ASSERT_TRUE(dos.FindFirst("C:\\*.TXT", 0).Ok());
  EXPECT_EQ("A.TXT", running.FoundName());
  DeleteFile(dos, channels, QualifyPath(dos, "C:\\X.BAK"));
  // The deletion may have left another block as the transfer area, and FindNext continues the one
  // that is set.
  dos.SetTransferArea(running);
  ASSERT_TRUE(dos.FindNext().Ok());
  EXPECT_EQ("B.TXT", running.FoundName());
}

}  // namespace
}  // namespace orvandl
