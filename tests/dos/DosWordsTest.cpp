// The shared words: path components, the drive a path names, and letters raised.
#include "DosWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvandl {
namespace {

// Checks small helpers on paths and letters against tables of rows. Splitting a path, spotting a
// drive prefix, turning a letter into a drive number and raising letters are tested apart, so a
// failing row points at one helper, and SCOPED_TRACE names the row.
TEST(DosWords, PathComponentsSplitAtBothSeparatorsAndLeaveEmptyOnesOut) {
  using Parts = std::vector<std::string_view>;
  const struct { const char* path; Parts parts; } rows[] = {
      {"", {}},
      {"\\", {}},
      {"JEUX", {"JEUX"}},
      {"\\JEUX\\A.INI", {"JEUX", "A.INI"}},
      {"JEUX/SUB\\\\A.INI", {"JEUX", "SUB", "A.INI"}},
      {"..\\.\\X\\", {"..", ".", "X"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.parts, PathComponents(row.path));
  }
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));
}

TEST(DosWords, APathStartsWithADriveWhenItsSecondByteIsAColon) {
  // The check is of form alone. "1:" passes here although DriveOfLetter gives -1 for '1', so a
  // true answer does not yet mean a usable drive.
  const struct { const char* path; bool drive; } rows[] = {
      {"C:\\JEUX", true}, {"a:", true}, {"1:", true}, {"C", false}, {"", false}, {"\\C:", false}, {"CC:", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.drive, StartsWithDrive(row.path));
  }
}

TEST(DosWords, OnlyALetterOfEitherCaseNamesADrive) {
  // '@', '[', '`' and '{' are the neighbours of A, Z, a and z in ASCII, where a range off by one
  // would show. '\x85' is negative where char is signed.
  const struct { char letter; int drive; } rows[] = {
      {'A', 0}, {'a', 0}, {'C', 2}, {'Z', 25}, {'z', 25}, {'@', -1}, {'[', -1}, {'`', -1}, {'{', -1}, {'1', -1}, {'\x85', -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.letter);
    EXPECT_EQ(row.drive, DriveOfLetter(row.letter));
  }
}

TEST(DosWords, UpperAtoZRaisesOnlyTheLettersAToZ) {
  EXPECT_EQ("CAF\x82 Z{`@", UpperAtoZ(std::string_view("caf\x82 z{`@")));
  EXPECT_EQ('A', UpperAtoZ('a'));
  EXPECT_EQ('\x85', UpperAtoZ('\x85'));
}

}  // namespace
}  // namespace orvandl
