// The language of the host's lines, and text shown safely in the encoding of its output.
#include "HostLines.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Checks two unrelated matters by table: the language chosen from three locale settings, and the
// escaping of text for a UTF-8 or a code page 850 output. The last check joins the second to the
// prefix and line end of a whole line.
TEST(HostLines, TheFirstSetLocaleVariableChoosesFrenchOrEnglish) {
  const HostLanguage fr = HostLanguage::French;
  const HostLanguage en = HostLanguage::English;
  // The first value that is neither null nor empty decides alone: in the row with "de_DE.UTF-8"
  // that value gives English, although the last one asks for French. "C.fr" still counts as C,
  // while "Cfoo" is a locale of its own.
  const struct { const char* all; const char* messages; const char* lang; HostLanguage language; } rows[] = {
      {nullptr, nullptr, nullptr, fr},
      {"", "", "", fr},
      {"C", nullptr, "en_US.UTF-8", fr},
      {"C.UTF-8", nullptr, nullptr, fr},
      {"POSIX", nullptr, nullptr, fr},
      {nullptr, nullptr, "fr_CA.UTF-8", fr},
      {nullptr, nullptr, "fr", fr},
      {nullptr, nullptr, "en_GB.UTF-8", en},
      {"", "de_DE.UTF-8", "fr_FR.UTF-8", en},
      {"en_US.UTF-8", "fr_FR.UTF-8", nullptr, en},
      {nullptr, nullptr, "C.fr", fr},
      {nullptr, nullptr, "Cfoo", en},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.all ? row.all : "-") + " " + (row.messages ? row.messages : "-") + " " +
                 (row.lang ? row.lang : "-"));
    EXPECT_EQ(row.language, LanguageOfLocale(row.all, row.messages, row.lang));
  }
}

TEST(HostLines, ShowsWhatTheOutputCannotShowAsEscapedBytes) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\xAB" joined
  // to "a" would be read as one escape. The bytes C2 9B are valid UTF-8 but encode a control
  // character, so both are escaped.
  const struct { std::string text; std::string utf8; std::string cp850; } rows[] = {
      {"caf\xC3\xA9 \xC2\xAB" "a\xC2\xBB", "caf\xC3\xA9 \xC2\xAB" "a\xC2\xBB", "caf\x82 \xAE" "a\xAF"},
      {"a\tb\x1B[2J\x7F", "a\\x09b\\x1B[2J\\x7F", "a\\x09b\\x1B[2J\\x7F"},
      {"\xC2\x9B" "x", "\\xC2\\x9Bx", "\\xC2\\x9Bx"},
      {"\xE2\x82\xAC.txt", "\xE2\x82\xAC.txt", "\\xE2\\x82\\xAC.txt"},
      {"bad\xFF\xC3", "bad\\xFF\\xC3", "bad\\xFF\\xC3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(row.utf8, ShownText(row.text, TextOutput::Utf8));
    EXPECT_EQ(row.cp850, ShownText(row.text, TextOutput::Cp850));
  }
  // The line feed inside the text is escaped, while the line end given as the last argument goes
  // out as it is.
  EXPECT_EQ("orvandl: a\\x0Ab\n", HostLineBytes("a\nb", TextOutput::Utf8, "\n"));
}

}  // namespace
}  // namespace orvandl
