// The qualified form of every kind of name, and the numbers raised for what is refused.
#include "QualifyPath.h"

#include <gtest/gtest.h>

#include <string>

#include "DosWrapper.h"
#include "RaisedNumber.h"
#include "LoggingDos.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

// Drive C: current with \JEUX as its current directory, and drive A: at its root.
class QualifyPathTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a drive or directory that one test changes
  // does not carry into the next; within a test the change holds.
  QualifyPathTest() {
    dos.SetCurrentDirectory('C', "\\JEUX");
    dos.AddDrive('A');
  }
  SimulatedDos dos;
};

TEST_F(QualifyPathTest, GivesTheFullUpperCasePathInItsShortForm) {
  // A relative name continues from the drive's current directory, so with \JEUX current ".." gives
  // C:\. A component without a dot is split after eight characters and cut after three more:
  // LONGDIRECTORY becomes LONGDIRE.CTO and loses its last two letters. Separators stay as typed,
  // slashes and doubled ones included, and bytes above 0x7F are not raised to upper case.
  const struct { const char* text; const char* qualified; } rows[] = {
      {"", "C:\\JEUX\\"},
      {"   ", "C:\\JEUX\\"},
      {"*.INI", "C:\\JEUX\\*.INI"},
      {"a:x.ini", "A:\\X.INI"},
      {"C:", "C:\\JEUX\\"},
      {"\\JEUX\\..\\X.INI", "C:\\X.INI"},
      {".\\X", "C:\\JEUX\\X"},
      {"..", "C:\\"},
      {"ABCDEFGHIJKL", "C:\\JEUX\\ABCDEFGH.IJK"},
      {"X.ABCD", "C:\\JEUX\\X.ABC"},
      {"C:/JEUX/*.INI", "C:/JEUX/*.INI"},
      {"\\JEUX\\\\X.INI", "C:\\JEUX\\\\X.INI"},
      {"\\\\SRV\\VOL\\X.INI", "\\\\SRV\\VOL\\X.INI"},
      {"SUB\\.\\X", "C:\\JEUX\\SUB\\X"},
      {"SUB\\..", "C:\\JEUX\\"},
      {"LONGDIRECTORY\\X", "C:\\JEUX\\LONGDIRE.CTO\\X"},
      {"A B.T X", "C:\\JEUX\\A B.T X"},
      {"NUL", "C:\\JEUX\\NUL"},
      {"c\x82t\xe9.txt", "C:\\JEUX\\C\x82T\xe9.TXT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.qualified, QualifyPath(dos, Text(row.text)).QualifiedPath.Str());
  }
}

TEST_F(QualifyPathTest, IgnoresTrailingBlanksAndNulBytes) {
  // The length must be given, because a plain literal would end at its first NUL: five characters
  // of name, then blank, NUL, blank, NUL make 9.
  const std::string text("X.INI \0 \0", 9);
  EXPECT_EQ("C:\\JEUX\\X.INI", QualifyPath(dos, Text(text)).QualifiedPath.Str());
}

TEST_F(QualifyPathTest, TellsWhereTheLastComponentStartsAndWhetherItHoldsAWildcard) {
  const struct { const char* text; std::size_t nameStart; bool hasWildcard; } rows[] = {
      {"", 9, false},
      {"C:", 9, false},
      {"..", 4, false},
      {"X.INI", 9, false},
      {"*.INI", 9, true},
      {"A?", 9, true},
      {"\\J*\\X.INI", 7, false},
      {"\\JEUX\\SUB\\", 13, false},
      {"SUB\\.", 13, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const QualifiedName qualified = QualifyPath(dos, Text(row.text));
    EXPECT_EQ(row.nameStart, qualified.NameStart);
    EXPECT_EQ(row.hasWildcard, qualified.HasWildcard);
  }
}

TEST_F(QualifyPathTest, RaisesItsNumberForWhatItRefuses) {
  // 64 refuses the name, 68 the drive. A colon in second place marks a drive, so 1:X gives 68,
  // while the colon of LPT1: is just a forbidden character. A stem of nine characters before a
  // typed dot is refused, unlike a long name without a dot, which is cut.
  const struct { const char* text; std::int16_t number; } rows[] = {
      {"C:\\..", 64},
      {"..\\..", 64},
      {"ABCDEFGHI.INI", 64},
      {"X.Y.Z", 64},
      {"A+B", 64},
      {"LPT1:", 64},
      {"...", 64},
      {".X", 64},
      {"..X", 64},
      {" X", 64},
      {"SUB\\ X", 64},
      {"A\tB", 64},
      {"A|B", 64},
      {"Q:X", 68},
      {"@:X", 68},
      {"1:X", 68},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.number, RaisedNumber([&] { QualifyPath(dos, Text(row.text)); }));
  }
}

TEST_F(QualifyPathTest, TellsWhyItRefusesANameWhereItRaises64) {
  using Reason = NameRefusal::Reason;
  std::string directories;
  for (int i = 0; i < 13; ++i) directories += "ABCDEFGH\\";
  const struct { std::string text; Reason why; std::string component; std::string folder; std::size_t length; } rows[] = {
      {"X.INI", Reason::None, "", "", 0},
      {"..\\X.INI", Reason::None, "", "", 0},
      {"C:\\..", Reason::AboveRoot, "..", "C:\\", 0},
      {"ABCDEFGHI.INI", Reason::BadName, "ABCDEFGHI.INI", "C:\\JEUX\\", 0},
      {"SUB\\X.Y.Z", Reason::BadName, "X.Y.Z", "C:\\JEUX\\SUB\\", 0},
      {"A+B\\X", Reason::BadName, "A+B", "C:\\JEUX\\", 0},
      {".X", Reason::BadName, ".X", "C:\\JEUX\\", 0},
      {"SUB\\ X", Reason::BadName, " X", "C:\\JEUX\\SUB\\", 0},
      {directories + "VWXYZ", Reason::TooLong, "", "", 130},
      // The longest the path grew, as the limit counts it: with the ".." before it folds.
      {directories + "VWXYZ\\..\\A.B", Reason::TooLong, "", "", 133},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const NameRefusal refusal = WhyRefused(dos, Text(row.text));
    EXPECT_EQ(row.why, refusal.Why);
    // Both functions must agree on each row: a reason is told exactly where QualifyPath raises 64,
    // and RaisedNumber gives 0 where nothing is raised.
    EXPECT_EQ(row.why == Reason::None ? 0 : 64, RaisedNumber([&] { QualifyPath(dos, Text(row.text)); }));
    EXPECT_EQ(row.component, refusal.Component.Str());
    EXPECT_EQ(row.folder, refusal.Folder.Str());
    EXPECT_EQ(row.length, refusal.Length);
  }
  // C:, the backslash, 117 characters of directories, the last nine and a closing backslash make
  // 130, so the folder alone passes the limit before X is added.
  dos.SetCurrentDirectory('C', "\\" + directories + "ABCDEFGHI");
  const NameRefusal deep = WhyRefused(dos, Text("X"));
  EXPECT_EQ(Reason::WorkingFolderTooLong, deep.Why);
  EXPECT_EQ(130u, deep.Length);
  EXPECT_EQ(68, RaisedNumber([&] { WhyRefused(dos, Text("Q:X")); }));
}

TEST_F(QualifyPathTest, AsksTheSystemNothingForTheDriveJustBelowA) {
  // With a drive present at '@', the 68 cannot come merely from that drive being absent.
  dos.AddDrive('@');
  LoggingDos log(dos);
  EXPECT_EQ(68, RaisedNumber([&] { QualifyPath(log, Text("@:X")); }));
  // '@' is the drive just below A:, 0 less one.
  for (const auto& call : log.Calls(DosCall::DriveFreeSpace)) EXPECT_NE(0xFF, call.Drive);
}

TEST_F(QualifyPathTest, AcceptsAResultOf129CharactersAndRefusesOneMore) {
  // C:\JEUX\ and 13 directories of 9 characters each make 125.
  std::string directories;
  for (int i = 0; i < 13; ++i) directories += "ABCDEFGH\\";
  EXPECT_EQ(129u, QualifyPath(dos, Text(directories + "WXYZ")).QualifiedPath.Length());
  EXPECT_EQ(64, RaisedNumber([&] { QualifyPath(dos, Text(directories + "VWXYZ")); }));
}

TEST_F(QualifyPathTest, CountsTheCurrentDirectoryInTheLimitAlsoForAnEmptyRest) {
  std::string directory;
  for (int i = 0; i < 13; ++i) directory += "\\ABCDEFGH";
  dos.SetCurrentDirectory('C', directory + "\\ABCDEFGH");  // C:\ and 125 and \ make 129.
  EXPECT_EQ(129u, QualifyPath(dos, Text("")).QualifiedPath.Length());
  dos.SetCurrentDirectory('C', directory + "\\ABCDEFGHI");
  EXPECT_EQ(64, RaisedNumber([&] { QualifyPath(dos, Text("")); }));
  EXPECT_EQ(64, RaisedNumber([&] { QualifyPath(dos, Text("X")); }));
  // A name from the root leaves the current directory out of the count, so it still qualifies
  // where a relative one cannot.
  EXPECT_EQ("C:\\X", QualifyPath(dos, Text("\\X")).QualifiedPath.Str());
}

TEST_F(QualifyPathTest, RaisesSixtyEightWhenTheCurrentDirectoryCannotBeGiven) {
  dos.RemoveCurrentDirectory('C');
  EXPECT_EQ(68, RaisedNumber([&] { QualifyPath(dos, Text("X.INI")); }));
  EXPECT_EQ("C:\\X.INI", QualifyPath(dos, Text("\\X.INI")).QualifiedPath.Str());
}

TEST_F(QualifyPathTest, RaisesTheDeviceFailureOfTheDrive) {
  dos.NotReady('A');
  EXPECT_EQ(71, RaisedNumber([&] { QualifyPath(dos, Text("A:X")); }));
  // The drive's failure is raised even for a path from the root, which needs no current directory.
  EXPECT_EQ(71, RaisedNumber([&] { QualifyPath(dos, Text("A:\\X")); }));
  dos.DeviceFailure('C', DeviceCondition::UnknownMedium);
  EXPECT_EQ(72, RaisedNumber([&] { QualifyPath(dos, Text("X")); }));
}

// A process working in a network folder has no current drive: no other drive stands for it.
TEST_F(QualifyPathTest, RaisesSixtyEightForEveryNameWithoutADriveWhenThereIsNoCurrentDrive) {
  struct NoCurrentDrive : DosWrapper {
    using DosWrapper::DosWrapper;
    // 0xFF stands for no current drive; the other calls still reach the simulated DOS, so C: keeps
    // \JEUX for the names that give their drive.
    std::uint8_t CurrentDrive() override { return 0xFF; }
  } network(dos);
  for (const char* text : {"", "X.INI", "\\X.INI", "..\\X"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(68, RaisedNumber([&] { QualifyPath(network, Text(text)); }));
  }
  EXPECT_EQ("C:\\JEUX\\X.INI", QualifyPath(network, Text("C:X.INI")).QualifiedPath.Str());
  EXPECT_EQ("C:\\X.INI", QualifyPath(network, Text("C:\\X.INI")).QualifiedPath.Str());
}

TEST_F(QualifyPathTest, TakesTheCurrentDrive) {
  dos.SetCurrentDrive('A');
  EXPECT_EQ("A:\\X", QualifyPath(dos, Text("x")).QualifiedPath.Str());
  // Each drive has its own current directory: C: still resolves a relative name against \JEUX
  // while A: is the current drive.
  EXPECT_EQ("C:\\JEUX\\X", QualifyPath(dos, Text("c:x")).QualifiedPath.Str());
}

}  // namespace
}  // namespace orvandl
