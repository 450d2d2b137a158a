// The match of a search pattern's last component against 8.3 names.
#include "WildcardMatch.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

TEST(WildcardMatch, MatchesNameAndExtensionApartAsDosDoes) {
  const struct { const char* pattern; const char* name; bool matches; } rows[] = {
      {"A.TXT", "A.TXT", true},
      {"A.TXT", "B.TXT", false},
      {"A.TXT", "A.TX", false},
      {"a.txt", "A.TXT", true},
      // "?" takes any one character, and a missing one at the end of a shorter part.
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"?.TXT", "AB.TXT", false},
      {"A.T??", "A.T", true},
      {"????????.???", "README", true},
      // "*" takes the rest of its part, and only of its part; what follows it there is ignored.
      {"*.TXT", "README.TXT", true},
      {"*.TXT", "README.TX", false},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"A*B.TXT", "AXYZ.TXT", true},
      {"A*.T*", "ABC.T", true},
      {"*.T", "A.TXT", false},
      // A pattern part longer than its field is cut at 8 or 3 characters.
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
      {"A.TXTX", "A.TXT", true},
      {"A.", "A", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " " + row.name);
    EXPECT_EQ(row.matches, WildcardMatch(row.pattern, row.name));
  }
}

}  // namespace
}  // namespace orvandl
