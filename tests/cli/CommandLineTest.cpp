#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>

#include "RaisedNumber.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

ArgWordsType WordsOf(std::string tail) {
  SimulatedDos dos;
  dos.SetCommandTail(std::move(tail));
  Trap trap(dos);
  ArgWordsType words;
  ParseCommandLine(trap, dos, words);
  return words;
}

TEST(ParseCommandLine, SplitsTheTailIntoThreeWords) {
  const struct { std::string tail; const char* first; const char* second; const char* third; } rows[] = {
      {"", "", "", ""},
      {"   \t  \t", "", "", ""},
      {"abc def", "ABC", "DEF", ""},
      {"   abc\t\tdef \t*.txt   ", "ABC", "DEF", "*.TXT"},
      {"a b c d e", "A", "B", "C"},
      {"\tabc", "ABC", "", ""},
      {"/?", "/?", "", ""},
      {"\"big cat\" dog", "\"BIG", "CAT\"", "DOG"},
      {"caf\x82 x", "CAF\x82", "X", ""},
      {"c:\\jeux\\*.ini", "C:\\JEUX\\*.INI", "", ""},
      {"a,b c=d", "A,B", "C=D", ""},
      {"x\ny\fz;w", "X\nY\fZ;W", "", ""},
      // The text ends at the first CR or NUL.
      {"abc\rdef ghi", "ABC", "", ""},
      {std::string("abc\0def", 7), "ABC", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    const ArgWordsType words = WordsOf(row.tail);
    EXPECT_EQ(Text(row.first), words[0]);
    EXPECT_EQ(Text(row.second), words[1]);
    EXPECT_EQ(Text(row.third), words[2]);
  }
}

TEST(ParseCommandLine, TakesAWordAsLongAsTheLongestText) {
  EXPECT_EQ(126u, WordsOf(std::string(126, 'q'))[0].Length());
  EXPECT_EQ(32767u, WordsOf("  " + std::string(32767, 'q'))[0].Length());
}

// Under a command line that came as UTF-8, the words are also kept as typed: the same words,
// split at the same blanks, a to z raised.
TEST(ParseUtf8Words, KeepsTheWordsAsTypedWhenTheCommandLineCameAsUtf8) {
  SimulatedDos dos;
  dos.TypeUtf8CommandLine("  caf\xC3\xA9 \xE2\x82\xACuro\t*.txt d");
  Trap trap(dos);
  ArgWordsType cp850, utf8;
  ParseCommandLine(trap, dos, cp850);
  EXPECT_TRUE(ParseUtf8Words(trap, dos, utf8));
  EXPECT_EQ((ArgWordsType{Text("CAF\x82"), Text("\xE2\x82\xAC" "URO"), Text("*.TXT")}), cp850);
  EXPECT_EQ((ArgWordsType{Text("CAF\xC3\xA9"), Text("\xE2\x82\xAC" "URO"), Text("*.TXT")}), utf8);

  SimulatedDos otherwise;
  otherwise.SetCommandTail("caf\x82 x");
  ArgWordsType none;
  EXPECT_FALSE(ParseUtf8Words(trap, otherwise, none));
  EXPECT_EQ(ArgWordsType{}, none);
}

TEST(ParseUtf8Words, RaisesFiveForAWordLongerThanTheLongestText) {
  for (const std::size_t accents : {16383, 16384}) {
    SCOPED_TRACE(accents);
    SimulatedDos dos;
    std::string word;
    for (std::size_t accent = 0; accent < accents; ++accent) word += "\xC3\xA9";
    // The CP850 word holds half as many bytes and fits either way.
    dos.TypeUtf8CommandLine(word + "x y");
    Trap trap(dos);
    ArgWordsType utf8;
    EXPECT_EQ(accents == 16383 ? 0 : 5, RaisedNumber([&] { ParseUtf8Words(trap, dos, utf8); }));
  }
}

TEST(CommandText, RaisesFiveForATailLongerThanTheLongestText) {
  SimulatedDos dos;
  dos.SetCommandTail(std::string(32768, 'q'));
  EXPECT_EQ(5, RaisedNumber([&] { CommandText(dos); }));
  // Leading blanks are skipped before the length counts; trailing ones stay.
  dos.SetCommandTail("   " + std::string(32767, 'q'));
  EXPECT_EQ(0, RaisedNumber([&] { CommandText(dos); }));
  dos.SetCommandTail("ab \t");
  EXPECT_EQ(Text("AB \t"), CommandText(dos));
}

}  // namespace
}  // namespace orvandl
