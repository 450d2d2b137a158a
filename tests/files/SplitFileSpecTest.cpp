// The directory prefix and the pattern that each kind of file specification gives.
#include "SplitFileSpec.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// SplitFileSpec changes its first argument in place, so a row holds that argument before the call
// and, as the pattern, after it.
struct Row {
  const char* fileSpec;
  const char* dirPrefix;
  const char* pattern;
};

// Each specification, split afresh, against the prefix and pattern it must give.
template <std::size_t N>
void ExpectSplits(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileSpec);
    Text fileSpec(row.fileSpec);
    // The old content shows that the prefix is replaced even where the row expects it to be empty.
    Text dirPrefix("left over");
    SplitFileSpec(fileSpec, dirPrefix);
    EXPECT_EQ(row.dirPrefix, dirPrefix.Str());
    EXPECT_EQ(row.pattern, fileSpec.Str());
  }
}

TEST(SplitFileSpec, TakesALastComponentWithADotForAFileAndOneWithoutForADirectory) {
  // Only the last component's dot decides: DIR.X\FILE is a directory despite the dot in DIR.X, and
  // OLD.DIR passes for a file until a separator follows it. A directory without a drive letter
  // gains a backslash in both results.
  const Row rows[] = {
      {"*.*", "", "*.*"},
      {"*.INI", "", "*.INI"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"JEUX", "JEUX\\", "JEUX\\"},
      {"JEUX\\SUB", "JEUX\\SUB\\", "JEUX\\SUB\\"},
      {"\\JEUX\\*.INI", "\\JEUX\\", "\\JEUX\\*.INI"},
      {"C:\\JEUX\\*.INI", "C:\\JEUX\\", "C:\\JEUX\\*.INI"},
      {"..\\*.TXT", "..\\", "..\\*.TXT"},
      {"DIR.X\\FILE", "DIR.X\\FILE\\", "DIR.X\\FILE\\"},
      {"OLD.DIR", "", "OLD.DIR"},
      {"C:\\OLD.DIR\\", "C:\\OLD.DIR\\", "C:\\OLD.DIR\\"},
      {"JEUX\\", "JEUX\\", "JEUX\\\\"},
  };
  ExpectSplits(rows);
}

// A second "\" would make the root a network name.
TEST(SplitFileSpec, LeavesTheRootNamedAloneAsItIs) {
  const Row rows[] = {
      {"\\", "\\", "\\"},
      {"/", "/", "/\\"},
  };
  ExpectSplits(rows);
}

TEST(SplitFileSpec, LeavesBothUnterminatedAfterADriveLetter) {
  const Row rows[] = {
      {"C:\\JEUX\\", "C:\\JEUX\\", "C:\\JEUX\\"},
      {"C:\\JEUX", "C:\\JEUX", "C:\\JEUX"},
      {"C:", "C:", "C:"},
      {"C:*.TXT", "C:", "C:*.TXT"},
  };
  ExpectSplits(rows);
}

TEST(SplitFileSpec, TakesTheSlashForASeparator) {
  // A typed slash ends the prefix and is kept, but the separator that gets added is a backslash,
  // so DOCS/SUB becomes DOCS/SUB\.
  const Row rows[] = {
      {"DOCS/*.TXT", "DOCS/", "DOCS/*.TXT"},
      {"DOCS/SUB", "DOCS/SUB\\", "DOCS/SUB\\"},
      {"DOCS/", "DOCS/", "DOCS/\\"},
      {"C:/JEUX/*.INI", "C:/JEUX/", "C:/JEUX/*.INI"},
  };
  ExpectSplits(rows);
}

TEST(SplitFileSpec, TakesTwoDotsForTheParentDirectory) {
  // Two dots are an exception to the rule that a dot means a file, and they gain their backslash
  // after a drive letter too: C:.. becomes C:..\.
  const Row rows[] = {
      {"..", "..\\", "..\\"},
      {"JEUX\\..", "JEUX\\..\\", "JEUX\\..\\"},
      {"JEUX/..", "JEUX/..\\", "JEUX/..\\"},
      {"C:\\..", "C:\\..\\", "C:\\..\\"},
      {"C:..", "C:..\\", "C:..\\"},
  };
  ExpectSplits(rows);
}

TEST(SplitFileSpec, LeavesASingleDotAsTheCurrentDirectory) {
  // A single dot follows the ordinary rule for a dot, so it stays in the pattern and the prefix
  // ends before it.
  const Row rows[] = {
      {".", "", "."},
      {"JEUX\\.", "JEUX\\", "JEUX\\."},
  };
  ExpectSplits(rows);
}

}  // namespace
}  // namespace orvandl
