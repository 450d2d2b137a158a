#include "HostLanguage.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

TEST(HostLanguage, TheFirstLocaleSetSaysFrenchForCPosixAndFrAndEnglishOtherwise) {
  const struct { const char* all; const char* messages; const char* lang; bool french; } rows[] = {
      {nullptr, nullptr, nullptr, true},      {"", "", "", true},
      {"C", nullptr, "en_US.UTF-8", true},    {"C.UTF-8", nullptr, nullptr, true},
      {"POSIX", nullptr, nullptr, true},      {nullptr, "fr_CA.UTF-8", "en_GB.UTF-8", true},
      {nullptr, nullptr, "fr_FR.UTF-8", true}, {"en_US.UTF-8", "fr_FR.UTF-8", nullptr, false},
      {"", "", "de_DE", false},               {"Cx", nullptr, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.all ? row.all : "-") + " " + (row.messages ? row.messages : "-") + " " +
                 (row.lang ? row.lang : "-"));
    EXPECT_EQ(row.french, FrenchHostLines(row.all, row.messages, row.lang));
  }
}

}  // namespace
}  // namespace orvandl
