// The one name a pattern without wildcards matches.
#include "ExactName.h"

#include <gtest/gtest.h>

#include "WildcardMatch.h"

namespace orvandl {
namespace {

// Turns a pattern without wildcards into the one name it can match, then passes that name to
// WildcardMatch, so the two cannot drift apart unnoticed.
TEST(ExactName, CutsNameAndExtensionAsTheMatchComparesThem) {
  // A name is cut to 8 bytes and an extension to 3; trailing spaces and a dot with nothing after
  // it go.
  const struct { const char* pattern; const char* name; } rows[] = {
      {"README.TXT", "README.TXT"}, {"NOEXT", "NOEXT"},         {"LONGNAME9.TXT", "LONGNAME.TXT"},
      {"A.TEXT", "A.TEX"},          {"A.", "A"},                {"A .T ", "A.T"},
      {"", ""},                     {"ORVANDL.TMP", "ORVANDL.TMP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    const auto name = ExactName(row.pattern);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(row.name, *name);
    // The name found is one the pattern matches.
    if (!name->empty()) {
      EXPECT_TRUE(WildcardMatch(row.pattern, *name));
    }
  }
}

// No value differs from the empty name that an empty pattern gives.
TEST(ExactName, APatternWithWildcardsHasNone) {
  for (const char* pattern : {"*.*", "A?.TXT", "*", "README.TX?"}) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(ExactName(pattern).has_value());
  }
}

}  // namespace
}  // namespace orvandl
