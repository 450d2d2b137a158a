// Code page 850 to UTF-8 and back: the console's text, the command tail, host file names.
#include "Cp850.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvandl {
namespace {

TEST(Cp850, EveryByteGoesToUtf8AndBackUnchanged) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string utf8 = Cp850ToUtf8(every);
  EXPECT_EQ(every.substr(0, 128), utf8.substr(0, 128));
  EXPECT_EQ(every, Utf8ToCp850(utf8));
}

TEST(Cp850, GivesEachByteItsCharacter) {
  const struct { const char* cp850; const char* utf8; } rows[] = {
      {"\x7F", "\x7F"},                // below the table, bytes stand for themselves
      {"\x80", "\xC3\x87"},            // Ç
      {"\x82", "\xC3\xA9"},            // é
      {"\x9F", "\xC6\x92"},            // ƒ
      {"\xB0", "\xE2\x96\x91"},        // ░
      {"\xD5", "\xC4\xB1"},            // ı, the dotless i: not the euro of the later code page
      {"\xEE", "\xC2\xAF"},            // ¯
      {"\xFF", "\xC2\xA0"},            // no-break space
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(row.utf8, Cp850ToUtf8(row.cp850));
    EXPECT_EQ(row.cp850, Utf8ToCp850(row.utf8));
  }
  // The euro has no byte here: its UTF-8 bytes stay as they are.
  EXPECT_EQ("\xE2\x82\xAC", Utf8ToCp850("\xE2\x82\xAC"));
}

TEST(Cp850, KeepsTheBytesOfWhatIsNotValidUtf8) {
  const char* rows[] = {
      "\x80",                  // a continuation byte alone
      "\xC3",                  // a sequence cut short
      "\xC3(",                 // a lead byte without its continuation
      "\xC1\x81",              // an overlong A
      "\xE0\x80\xAF",          // an overlong /
      "\xED\xA0\x80",          // a surrogate
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
  };
  for (const char* bytes : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(bytes, Utf8ToCp850(bytes));
    char32_t character = 0;
    EXPECT_EQ(0u, DecodeUtf8(bytes, 0, character));
  }
  // A sequence cut by the end of the text, whatever follows it in memory.
  const std::string_view cut("\xC3\xA9", 1);
  char32_t character = 0;
  EXPECT_EQ(0u, DecodeUtf8(cut, 0, character));
  EXPECT_EQ("\xC3", Utf8ToCp850(cut));
  // The bytes after a bad one are read afresh.
  EXPECT_EQ("\xC3\x82!", Utf8ToCp850("\xC3\xC3\xA9!"));
}

TEST(Cp850, DecodesEachLengthOfUtf8) {
  const struct { const char* bytes; std::size_t length; char32_t character; } rows[] = {
      {"A", 1, U'A'},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    char32_t character = 0;
    EXPECT_EQ(row.length, DecodeUtf8(row.bytes, 0, character));
    EXPECT_EQ(row.character, character);
  }
}

}  // namespace
}  // namespace orvandl
