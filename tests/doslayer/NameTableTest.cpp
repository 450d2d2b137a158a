// The names host entries show as, and how a directory's table keeps them through changes.
#include "NameTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace orvandl {
namespace {

// Names with a leading dot are marked hidden, as the POSIX host marks them.
std::vector<HostEntry> Listing(std::initializer_list<const char*> names) {
  std::vector<HostEntry> listing;
  for (const char* name : names) listing.push_back(HostEntry{name, EntryKind::File, name[0] == '.'});
  return listing;
}

// Host name -> DOS name, in the table's order.
std::vector<std::pair<std::string, std::string>> Shown(const NameTable& table) {
  std::vector<std::pair<std::string, std::string>> shown;
  for (std::size_t i = 0; i < table.Size(); ++i)
    if (table.At(i).Present) shown.emplace_back(table.At(i).HostName, table.At(i).DosName);
  return shown;
}

std::string DosNameOf(const NameTable& table, const char* host) {
  const ShortName* name = table.DosNameOf(host);
  return name ? std::string(name->View()) : "(none)";
}

TEST(PlainDosName, ShowsValid83NamesUpperCaseAndRefusesTheRest) {
  const struct {
    const char* host;
    const char* plain;  // null: an alias is needed
  } rows[] = {
      {"readme.txt", "README.TXT"},
      {"Config.Ini", "CONFIG.INI"},
      {"NOEXT", "NOEXT"},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
      {"~$a!.#@", "~$A!.#@"},
      {"\xC3\xA9t\xC3\xA9.txt", "\x82T\x82.TXT"},  // été: CP850 é is 82h, which is not raised
      {"abcdefghi", nullptr},
      {"a.abcd", nullptr},
      {"a.b.c", nullptr},
      {"x.", nullptr},
      {".profile", nullptr},
      {" lead", nullptr},
      {"a b.txt", nullptr},
      {"a+b", nullptr},
      {"a*b", nullptr},
      {"a\\b", nullptr},
      {"a\x7F", nullptr},
      {"tab\t", nullptr},
      {"\xE9t\xE9.txt", nullptr},            // Latin-1 bytes, not UTF-8
      {"\xC0\xAF", nullptr},                 // an overlong form
      {"\xE2\x82\xAC.txt", nullptr},         // the euro sign has no CP850 form
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    const auto plain = PlainDosName(row.host);
    if (row.plain) {
      ASSERT_TRUE(plain.has_value());
      EXPECT_EQ(row.plain, *plain);
    } else {
      EXPECT_FALSE(plain.has_value()) << *plain;
    }
  }
}

TEST(AliasWithNumber, KeepsSevenCharactersLessTheDigitsAndThreeAfterTheLastDot) {
  const struct {
    const char* host;
    unsigned number;
    const char* alias;
  } rows[] = {
      {"my-long-notes.txt", 1, "MY-LON~1.TXT"},
      {"my-long-notes.txt", 10, "MY-LO~10.TXT"},
      {"my-long-notes.txt", 100, "MY-L~100.TXT"},
      {".config", 1, "CONFIG~1"},
      {".bashrc.bak", 1, "BASHRC~1.BAK"},
      {"Makefile.am.in", 1, "MAKEFI~1.IN"},
      {"a b c.tar.gz", 1, "ABCTAR~1.GZ"},
      {"x.a b", 1, "X~1.AB"},
      {"file.", 1, "FILE~1"},
      {"...", 1, "_~1"},
      {"a.txt", 1, "A~1.TXT"},
      {"a+b[c].markdown", 2, "A_B_C_~2.MAR"},
      {"\xE9t\xE9.text", 1, "_T_~1.TEX"},        // one "_" per invalid byte
      {"\xE2\x82\xACuro.txt", 1, "_URO~1.TXT"},  // one "_" per code point without a CP850 form
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(row.alias, AliasWithNumber(row.host, row.number));
  }
}

TEST(NameTable, GivesPlainNamesFirstAndAliasesInByteOrderKeepingDirectoryOrder) {
  NameTable table;
  table.Refresh(Listing({"my-long-notes.txt", "readme.txt", "a.txt", "A.TXT", ".profile", "my-long-nights.txt",
                         "MY-LON~1.TXT"}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"my-long-notes.txt", "MY-LON~3.TXT"},   // after nights in byte order, and ~1 is a plain name
      {"readme.txt", "README.TXT"},
      {"a.txt", "A~1.TXT"},                    // case twin: A.TXT comes first in byte order
      {"A.TXT", "A.TXT"},
      {".profile", "PROFIL~1"},
      {"my-long-nights.txt", "MY-LON~2.TXT"},
      {"MY-LON~1.TXT", "MY-LON~1.TXT"},
  };
  EXPECT_EQ(expected, Shown(table));
  ASSERT_NE(nullptr, table.Find("readme.txt"));
  EXPECT_EQ("readme.txt", table.Find("readme.txt")->HostName);
  EXPECT_TRUE(table.Find("PROFIL~1")->Hidden());
  EXPECT_FALSE(table.Find("README.TXT")->Hidden());
  EXPECT_EQ(nullptr, table.Find("NOTHERE.TXT"));
}

TEST(NameTable, NamesManySimilarEntriesWithGrowingNumbers) {
  std::vector<HostEntry> listing;
  for (int i = 0; i < 120; ++i) listing.push_back(HostEntry{"longname_" + std::to_string(1000 + i) + ".txt"});
  std::reverse(listing.begin(), listing.end());
  NameTable table;
  table.Refresh(std::move(listing));
  EXPECT_EQ("LONGNA~1.TXT", DosNameOf(table, "longname_1000.txt"));
  EXPECT_EQ("LONGNA~9.TXT", DosNameOf(table, "longname_1008.txt"));
  EXPECT_EQ("LONGN~10.TXT", DosNameOf(table, "longname_1009.txt"));
  EXPECT_EQ("LONGN~99.TXT", DosNameOf(table, "longname_1098.txt"));
  EXPECT_EQ("LONG~100.TXT", DosNameOf(table, "longname_1099.txt"));
  EXPECT_EQ("LONG~120.TXT", DosNameOf(table, "longname_1119.txt"));
}

TEST(NameTable, KeepsEveryNameGivenThroughRefreshes) {
  NameTable table;
  table.Refresh(Listing({"my-long-notes.txt"}));
  EXPECT_EQ("MY-LON~1.TXT", DosNameOf(table, "my-long-notes.txt"));

  // Another process adds a name that sorts first and a plain name equal to an alias given.
  table.Refresh(Listing({"MY-LON~1.TXT", "my-long-notes.txt", "my-long-nights.txt"}));
  EXPECT_EQ("MY-LON~1.TXT", DosNameOf(table, "my-long-notes.txt"));
  EXPECT_EQ("MY-LON~2.TXT", DosNameOf(table, "MY-LON~1.TXT"));
  EXPECT_EQ("MY-LON~3.TXT", DosNameOf(table, "my-long-nights.txt"));

  // It removes the entry: its name leads nowhere and is not handed on, and stays its own.
  table.Refresh(Listing({"MY-LON~1.TXT", "my-long-nights.txt", "my-long-novels.txt"}));
  EXPECT_EQ(nullptr, table.Find("MY-LON~1.TXT"));
  EXPECT_EQ("MY-LON~4.TXT", DosNameOf(table, "my-long-novels.txt"));
  EXPECT_EQ("my-long-notes.txt", table.HostNameFor("MY-LON~1.TXT"));
  table.Refresh(Listing({"my-long-notes.txt"}));
  EXPECT_EQ("MY-LON~1.TXT", DosNameOf(table, "my-long-notes.txt"));
}

TEST(NameTable, FollowsTheProgramsOwnChangesInPlace) {
  NameTable table;
  table.Refresh(Listing({"b.txt", "my-long-notes.txt"}));

  EXPECT_EQ("ORVANDL.TMP", table.HostNameFor("OrvAndl.tmp"));
  table.Add("ORVANDL.TMP", EntryKind::File, "ORVANDL.TMP");
  ASSERT_NE(nullptr, table.Find("ORVANDL.TMP"));
  EXPECT_EQ(3u, table.Size());

  // Removed, the work file's slot waits for it, so a rewrite after a rewrite adds nothing.
  table.Remove("ORVANDL.TMP");
  EXPECT_EQ(nullptr, table.Find("ORVANDL.TMP"));
  table.Add("ORVANDL.TMP", EntryKind::File, "ORVANDL.TMP");
  table.Remove("ORVANDL.TMP");
  EXPECT_EQ(3u, table.Size());

  // A name the program itself gave back is free again.
  table.Remove("my-long-notes.txt");
  EXPECT_EQ("MY-LON~1.TXT", table.HostNameFor("MY-LON~1.TXT"));
  EXPECT_EQ(3u, table.Size());
}

TEST(NameTable, KeepsThePlacesOfKnownEntriesThroughARefreshAndPutsNewOnesAfter) {
  NameTable table;
  table.Refresh(Listing({"a.txt", "b.txt", "c.txt"}));
  table.Refresh(Listing({"new.txt", "c.txt", "a.txt"}));
  ASSERT_EQ(4u, table.Size());
  const struct { const char* host; bool present; } places[] = {
      {"a.txt", true}, {"b.txt", false}, {"c.txt", true}, {"new.txt", true}};
  for (NameTable::Index place = 0; place < 4; ++place) {
    SCOPED_TRACE(place);
    EXPECT_EQ(places[place].host, table.At(place).HostName);
    EXPECT_EQ(places[place].present, table.At(place).Present);
  }
  EXPECT_EQ(3u, table.PlaceOf(*table.Find("NEW.TXT")));
  // A name listed twice is named once, in a first listing as in a later one.
  NameTable first;
  NameTable later;
  later.Refresh(Listing({"e.txt"}));
  for (NameTable* twice : {&first, &later}) {
    twice->Refresh(Listing({"d.txt", "d.txt", "long name one.txt", "long name one.txt"}));
    EXPECT_EQ(2u, Shown(*twice).size());
    EXPECT_EQ("D.TXT", DosNameOf(*twice, "d.txt"));
    EXPECT_EQ("LONGNA~1.TXT", DosNameOf(*twice, "long name one.txt"));
  }
}

// Names come and go, the program's and another process's; whatever the order, every name the
// table holds leads to its entry, and no two entries hold one name.
TEST(NameTable, FindsEveryNameItHoldsThroughManyChanges) {
  std::uint64_t state = 1985;
  const auto below = [&](std::uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  const auto host = [](std::uint64_t n) {
    return n % 3 ? "f" + std::to_string(n) + ".txt" : "a long name " + std::to_string(n) + ".text";
  };
  NameTable table;
  std::vector<HostEntry> listed;
  for (std::uint64_t n = 0; n < 150; ++n) listed.push_back(HostEntry{host(n), EntryKind::File, false});
  table.Refresh(listed);
  for (int step = 0; step < 600; ++step) {
    const std::string name = host(below(200));
    switch (below(10)) {
      case 0: {
        std::vector<HostEntry> listing;
        for (std::uint64_t n = 0; n < 200; ++n)
          if (below(4)) listing.push_back(HostEntry{host(n), EntryKind::File, false});
        table.Refresh(listing);
        break;
      }
      case 1:
      case 2:
      case 3: table.Remove(name); break;
      default: table.Add(name, EntryKind::File, table.DosNameOf(name) ? std::string(table.DosNameOf(name)->View())
                                                                      : "W" + std::to_string(below(500)) + ".TMP");
    }
    std::set<std::string> held;
    for (NameTable::Index place = 0; place < table.Size(); ++place) {
      const NameTable::Entry& entry = table.At(place);
      if (entry.DosName.Empty()) continue;
      ASSERT_TRUE(held.insert(std::string(entry.DosName.View())).second) << step << ": " << entry.DosName.View();
      ASSERT_EQ(entry.Present ? &entry : nullptr, table.Find(entry.DosName)) << step << ": " << entry.DosName.View();
      ASSERT_EQ(entry.HostName, table.HostNameFor(entry.DosName)) << step;
    }
  }
}

}  // namespace
}  // namespace orvandl
