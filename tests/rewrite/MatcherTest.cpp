// The search of plain lines beyond plain ASCII against the search of every place.
#include "Matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ChannelTable.h"

namespace orvandl {
namespace {

// Random lines of letters, their two-byte forms and other UTF-8 letters, for searches in plain
// ASCII: where the CP850 words alike find nothing, the search beyond plain ASCII finds the first
// occurrence that the search of every place finds, or none as it does.
TEST(Matcher, BeyondPlainAsciiFindsWhatEveryPlaceFindsWhereNoAsciiOccurrenceIs) {
  const std::vector<std::string> pieces = {"f", "o", "O", "a", "y", " ", "\r\n", "\xC3\xA9", "\xC2\xBA", "\xC2\xAA",
                                           "\xC3\xBF", "\xC3\xAA", "\xC3\xBA"};
  const char* searches[] = {"FOO", "O", "OO", "FAY", "YA", "F"};
  std::mt19937 random(19);
  int beyond = 0;
  for (int file = 0; file < 4000; ++file) {
    std::string lines;
    const std::size_t size = random() % 120;
    while (lines.size() < size) lines += pieces[random() % pieces.size()];
    const Text sought = searches[file % std::size(searches)];
    const Matcher cp850(sought, TextEncoding::Cp850), utf8(sought, TextEncoding::Utf8);
    const std::string padded = lines + std::string(ChannelTable::PlainLineSlack, '\0');
    const std::string_view view(padded.data(), lines.size());
    if (cp850.FindInPlainLines(view)) continue;
    SCOPED_TRACE(testing::Message() << testing::PrintToString(lines) << ", search " << sought.Str());
    const Occurrence expected = utf8.FindInPlainLines(view), found = utf8.FindInPlainLinesBeyondAscii(view);
    EXPECT_EQ(expected.Position, found.Position);
    EXPECT_EQ(expected.Length, found.Length);
    if (expected) ++beyond;
  }
  // The lines hold such occurrences often enough to show it.
  EXPECT_GT(beyond, 100);
}

}  // namespace
}  // namespace orvandl
