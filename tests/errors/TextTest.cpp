/*
 * Checks the limits of the 16-bit value types: a Text holds at most 32767 bytes and raises 5
 * beyond that, an Int16 raises 6 when a result leaves its range. The functions that cut, convert
 * and raise letters are checked at the edges of their input.
 */
#include "Text.h"

#include <gtest/gtest.h>

#include <string>

#include "RaisedNumber.h"

namespace orvandl {
namespace {

TEST(Text, HoldsUpTo32767BytesAndRaises5Beyond) {
  const Text full(std::string(32767, 'x'));
  EXPECT_EQ(32767u, full.Length());
  EXPECT_EQ(5, RaisedNumber([&] { Text(std::string(32768, 'x')); }));
  // One byte short of the limit: 'y' brings it to 32767 and is accepted, 'z' would make 32768 and
  // raises 5.
  Text growing(std::string(32766, 'x'));
  EXPECT_EQ(0, RaisedNumber([&] { growing.Append('y'); }));
  EXPECT_EQ(5, RaisedNumber([&] { growing.Append('z'); }));
  EXPECT_EQ(5, RaisedNumber([&] { (void)(full + Text("a")); }));
}

TEST(Text, LeftClampsToWhatTheTextHolds) {
  const Text text("ABCDEF");
  const struct { Text got; const char* want; } rows[] = {
      {text.Left(2), "AB"}, {text.Left(0), ""}, {text.Left(6), "ABCDEF"}, {text.Left(99), "ABCDEF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(Text(row.want), row.got);
  }
}

TEST(Text, ANegativeCountRaises5) {
  const Text text("ABC");
  EXPECT_EQ(5, RaisedNumber([&] { text.Left(-1); }));
}

TEST(Text, NumberToTextPutsABlankBeforeZeroAndPositives) {
  EXPECT_EQ(Text(" 0"), NumberToText(0));
  EXPECT_EQ(Text(" 3"), NumberToText(3));
  EXPECT_EQ(Text(" 32767"), NumberToText(32767));
  EXPECT_EQ(Text("-5"), NumberToText(-5));
}

// The brace follows z and the backquote precedes a in the character set, so a range one too wide
// would change them. The accented byte stays as it is.
TEST(Text, UpperAtoZRaisesOnlyTheLettersAToZ) {
  EXPECT_EQ(Text("CAF\x82 Z{`@"), UpperAtoZ(Text("caf\x82 z{`@")));
}

TEST(Int16, RaisesSixOutsideItsRange) {
  Int16 top = 32767;
  EXPECT_EQ(6, RaisedNumber([&] { ++top; }));
  Int16 bottom = -32768;
  EXPECT_EQ(6, RaisedNumber([&] { --bottom; }));
  EXPECT_EQ(6, RaisedNumber([] { Int16::From(32768); }));
  EXPECT_EQ(6, RaisedNumber([] { Int16::From(-32769); }));
  // -2 - 32767 is -32769, one below the lowest value.
  EXPECT_EQ(6, RaisedNumber([] { (void)(Int16(-2) - Int16(32767)); }));
  Int16 count = 32766;
  EXPECT_EQ(0, RaisedNumber([&] { ++count; }));
  EXPECT_EQ(Int16(32767), count);
}

}  // namespace
}  // namespace orvandl
