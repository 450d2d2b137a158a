// Which argument vectors a command tail cannot carry, and the lines that say so.
#include "HostArguments.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Checks the two functions that judge an argument vector before it becomes a DOS command tail,
// where quotes and argument bounds are lost. ArgumentRefusal gives the error line for the first
// argument that cannot survive joining, IgnoredArgumentsWarning the line about arguments past the
// third. Both answer an empty string when there is nothing to say, so the rows compare whole
// texts.
const std::string NoQuotes = " - la ligne de commande n'a pas de guillemets";

TEST(HostArguments, RefusesTheFirstArgumentThatJoiningWouldLoseOrSplit) {
  const struct { std::vector<std::string> arguments; std::string refusal; } rows[] = {
      {{"", "x", "app.ini"}, "Erreur: argument 1 vide" + NoQuotes},
      {{"a\tb"}, "Erreur: argument 1 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar baz"}, "Erreur: argument 2 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar", " *.ini"}, "Erreur: argument 3 avec espace ou tabulation" + NoQuotes},
      {{"foo", "bar", "a.ini", "b.ini", ""}, "Erreur: argument 5 vide" + NoQuotes},
      {{"foo", "", "a b"}, "Erreur: argument 2 vide" + NoQuotes},
  };
  // Arguments are counted from 1, and the earliest offender wins: {"foo", "", "a b"} names
  // argument 2 as empty, not argument 3 with its space.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.refusal);
    EXPECT_EQ(row.refusal, ArgumentRefusal(row.arguments));
  }
}

TEST(HostArguments, CarriesEveryOtherArgumentAsItIs) {
  // An empty vector, stray quotes, commas, line ends and a fourth argument pass here.
  const std::vector<std::vector<std::string>> rows = {
      {}, {"/?"}, {"foo", "bar"}, {"\"big", "cat\"", "dog"}, {"a,b", "c=d", "\x82\n\r"}, {"a", "b", "c", "d"}};
  for (const auto& arguments : rows) {
    SCOPED_TRACE(arguments.size());
    EXPECT_EQ("", ArgumentRefusal(arguments));
  }
}

TEST(HostArguments, WarnsOfArgumentsPastTheThirdNamingTheFirst) {
  EXPECT_EQ("", IgnoredArgumentsWarning({}));
  EXPECT_EQ("", IgnoredArgumentsWarning({"foo", "bar", "a.ini"}));
  // \x82 is é in CP850. Argument 5 changes nothing in the text.
  const std::string warning =
      "Attention: argument 4 (b.ini) et suivants ignor\x82s - le shell d\x82veloppe un motif sans guillemets: "
      "orvandl foo bar \"*.ini\"";
  EXPECT_EQ(warning, IgnoredArgumentsWarning({"foo", "bar", "a.ini", "b.ini"}));
  EXPECT_EQ(warning, IgnoredArgumentsWarning({"foo", "bar", "a.ini", "b.ini", "c.ini"}));
}

}  // namespace
}  // namespace orvandl
