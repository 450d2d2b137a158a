// Which argument vectors a command tail cannot carry, and the lines that say so.
#include "HostArguments.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Checks two judgements on an argument vector that is to become one line without quotes:
// ArgumentRefusal names the first argument that is empty or holds a blank or tab, and
// IgnoredArgumentsWarning speaks of a fourth and later ones. Both give a French and an English
// text, and an empty result when there is nothing to say.
const std::string NoQuotes = " - la ligne de commande n'a pas de guillemets";

TEST(HostArguments, RefusesTheFirstArgumentThatJoiningWouldLoseOrSplit) {
  // Arguments are counted from 1 and the first bad one wins: foo, an empty one and "a b" report 2.
  // Those past the third are examined too, as the empty fifth shows.
  const struct { std::vector<std::string> arguments; std::string refusal; } rows[] = {
      {{"", "x", "app.ini"}, "argument 1 vide" + NoQuotes},
      {{"a\tb"}, "argument 1 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar baz"}, "argument 2 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar", " *.ini"}, "argument 3 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar", "a.ini", "b.ini", ""}, "argument 5 vide" + NoQuotes},
      {{"foo", "", "a b"}, "argument 2 vide" + NoQuotes},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.refusal);
    EXPECT_EQ(row.refusal, ArgumentRefusal(row.arguments).French);
  }
  EXPECT_EQ("argument 2 is empty - the command line has no quotes", ArgumentRefusal({"foo", ""}).English);
  EXPECT_EQ("argument 1 holds a blank or a tab - the command line has no quotes", ArgumentRefusal({"a b"}).English);
}

TEST(HostArguments, CarriesEveryOtherArgumentAsItIs) {
  // Quotes, commas and line ends go through, and four arguments are no refusal, only a matter for
  // the warning.
  const std::vector<std::vector<std::string>> rows = {
      {}, {"/?"}, {"foo", "bar"}, {"\"big", "cat\"", "dog"}, {"a,b", "c=d", "\x82\n\r"}, {"a", "b", "c", "d"}};
  for (const auto& arguments : rows) {
    SCOPED_TRACE(arguments.size());
    EXPECT_TRUE(ArgumentRefusal(arguments).Empty());
  }
}

TEST(HostArguments, WarnsOfArgumentsPastTheThirdNamingTheFirst) {
  EXPECT_TRUE(IgnoredArgumentsWarning({}).Empty());
  EXPECT_TRUE(IgnoredArgumentsWarning({"foo", "bar", "a.ini"}).Empty());
  const std::string french = "argument 4 (b.ini) et suivants ignor\xC3\xA9s - le shell d\xC3\xA9veloppe un motif sans "
                             "guillemets: orvandl foo bar '*.ini'";
  EXPECT_EQ(french, IgnoredArgumentsWarning({"foo", "bar", "a.ini", "b.ini"}).French);
  // Only the fourth is named, so a fifth changes nothing.
  EXPECT_EQ(french, IgnoredArgumentsWarning({"foo", "bar", "a.ini", "b.ini", "c.ini"}).French);
  EXPECT_EQ("argument 4 (b.ini) and the ones after it ignored - the shell expands an unquoted pattern: "
            "orvandl foo bar '*.ini'",
            IgnoredArgumentsWarning({"foo", "bar", "a.ini", "b.ini"}).English);
}

}  // namespace
}  // namespace orvandl
