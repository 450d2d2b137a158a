// Searches: plain files only, each name once, blocks apart, what a folder held at the first call.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <cctype>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using DosSearchesTest = HostDosFixture;

// One entry of each kind is made, and the folder, links, pipe and dot names must stay out of the
// listing. Being left out is no bar to use: the hidden file still opens by its alias at the end.
TEST_F(DosSearchesTest, SearchShowsPlainFilesOnlyUnderTheirDosNames) {
  Dir.Write("readme.txt", "r");
  Dir.Write("my-long-notes.txt", "notes");
  Dir.Write("a.txt", "lower");
  Dir.Write("A.TXT", "upper");
  Dir.Write("NOEXT", "");
  Dir.Write(".profile", "hidden");
  Dir.Write("sub/inner.txt", "");
  Dir.Write(".config/app.ini", "");
  fs::create_symlink("readme.txt", Dir / "link.txt");
  fs::create_directory_symlink("sub", Dir / "dirlink");
  ASSERT_EQ(0, mkfifo((Dir / "pipe").c_str(), 0600));

  // "a.txt" and "A.TXT" would both be A.TXT in DOS. The one already spelled that way keeps the
  // name, and the other becomes A~1.TXT.
  const std::set<std::string> expected = {"A.TXT", "A~1.TXT", "MY-LON~1.TXT", "NOEXT", "README.TXT"};
  EXPECT_EQ(expected, FoundNames(Files, Dos("*.*")));
  EXPECT_EQ(std::set<std::string>{"README.TXT"}, FoundNames(Files, Dos("README.TXT")));
  // Naming the folder exactly does not bring it up either.
  EXPECT_EQ(std::set<std::string>{}, FoundNames(Files, Dos("SUB")));

  // A second run names the directory the same way.
  const auto secondRun = NewRun();
  EXPECT_EQ(expected, FoundNames(*secondRun, DosIn(*secondRun, "*.*")));
  EXPECT_EQ("notes", ReadAll(*secondRun, DosIn(*secondRun, "MY-LON~1.TXT")));
  EXPECT_EQ("lower", ReadAll(*secondRun, DosIn(*secondRun, "A~1.TXT")));
  EXPECT_EQ("hidden", ReadAll(*secondRun, DosIn(*secondRun, "PROFIL~1")));
}

TEST_F(DosSearchesTest, SearchFillsSizeReadOnlyAttributeAndDosTime) {
  const fs::path data = Dir.Write("data.bin", std::string(1234, 'x'));
  Dir.Write("open.txt", "");
  fs::permissions(data, fs::perms::owner_read | fs::perms::group_read);
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. The -1 for tm_isdst leaves it to
  // mktime whether summer time applies.
  local.tm_year = 2024 - 1900, local.tm_mon = 2, local.tm_mday = 15;
  local.tm_hour = 13, local.tm_min = 45, local.tm_sec = 31, local.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, data.c_str(), times, 0));

  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("DATA.BIN"), 0).Ok());
  EXPECT_EQ("DATA.BIN", block.FoundName());
  EXPECT_EQ(1234u, std::uint32_t{block.Size});
  EXPECT_EQ(DosAttribute::ReadOnly, std::uint8_t{block.Attribute});
  // The year counts from 1980, so 2024 is 44, in the bits above four for the month and five for
  // the day.
  EXPECT_EQ((44 << 9) | (3 << 5) | 15, int{block.Date});
  // Seconds are kept in steps of two: 31 becomes 15, and the odd second is lost.
  EXPECT_EQ((13 << 11) | (45 << 5) | 15, int{block.Time});
  ASSERT_TRUE(Files.FindFirst(Dos("OPEN.TXT"), 0).Ok());
  // The same block held the read-only file just before, so 0 also shows that nothing of the
  // earlier find is left in it.
  EXPECT_EQ(0, int{block.Attribute});
}

// Walks through a rewrite in the middle of a search. The replaced file must not come a second
// time, the deleted ones must not come at all, and the untouched ones must each come once.
TEST_F(DosSearchesTest, SearchGivesEachNameOnceAndNoEntryDeletedBeforeItsTurn) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Dir.Write(name, "old");
  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("*.TXT"), 0).Ok());
  const std::string first = block.FoundName();

  // The rewriter's steps between two calls: the returned file replaced, two others deleted.
  SearchBlock deleteSearch;
  // A second block takes whatever is searched in between, so the place of the first search in its
  // own block is not overwritten.
  Files.SetTransferArea(deleteSearch);
  ASSERT_TRUE(WriteFile(Files, Dos("ORVANDL.TMP"), "new").Ok());
  ReadAll(Files, Dos(first));  // the rewriter reads a file before it replaces it
  ASSERT_TRUE(Files.Replace(Dos("ORVANDL.TMP"), Dos(first)).Ok());
  std::set<std::string> deleted;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    // Leaves out the file already given and stops after two: if the search began with A.TXT, B and
    // C go; if it began with D.TXT, A and B go.
    if (name == first || deleted.size() == 2) continue;
    ASSERT_TRUE(Files.Delete(Dos(name)).Ok());
    deleted.insert(name);
  }
  Dir.Write("f.txt", "another process's");
  MarkChangedByAnotherProcess(Dir.Path());

  // FindNext continues the search of the current transfer area, so the first block has to be set
  // again before going on.
  Files.SetTransferArea(block);
  std::set<std::string> rest;
  while (Files.FindNext().Ok()) EXPECT_TRUE(rest.insert(block.FoundName()).second) << block.FoundName();
  rest.erase("F.TXT");  // made after the search began: it may or may not come
  std::set<std::string> expected = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"};
  expected.erase(first);
  for (const auto& name : deleted) expected.erase(name);
  EXPECT_EQ(expected, rest);
  // The replacement keeps the original's host name: the new bytes are looked for under "a.txt",
  // not "A.TXT".
  std::string host = first;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ("new", Dir.Read(host));
}

// The listing answers a search for names alone: no entry is looked at while the folder is as it
// was listed (size and time stay 0), and once another process has changed it, each entry is.
TEST_F(DosSearchesTest, ASearchForNamesAloneTakesTheListingUntilAnotherProcessChangesTheFolder) {
  const std::set<std::string> all = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"};
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Dir.Write(name, "some bytes");
  MarkChangedByAnotherProcess(Dir.Path());
  SearchBlock block;
  Files.SetTransferArea(block);
  std::set<std::string> names;
  for (DosStatus status = Files.FindFirst(Dos("*.TXT"), 0, SearchFills::NameOnly); status.Ok();
       status = Files.FindNext()) {
    names.insert(block.FoundName());
    EXPECT_EQ(0u, std::uint32_t{block.Size}) << block.FoundName();
  }
  EXPECT_EQ(all, names);

  ASSERT_TRUE(Files.FindFirst(Dos("*.TXT"), 0, SearchFills::NameOnly).Ok());
  // The loop below starts with FindNext, so the name that FindFirst gave is put in by hand.
  names = {block.FoundName()};
  // Another process takes two names not given yet away and puts a folder under a third.
  std::set<std::string> taken;
  for (const std::string& name : all) {
    if (names.count(name) || taken.size() == 3) continue;
    std::string host = name;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::remove(Dir / host);
    // The size is read before the insert, so it is 2 on the third name. If A.TXT came first, B and
    // C vanish and D becomes a folder, which leaves A and E as the expected names.
    if (taken.size() == 2) fs::create_directory(Dir / host);
    taken.insert(name);
  }
  while (Files.FindNext().Ok()) names.insert(block.FoundName());
  std::set<std::string> expected = all;
  for (const std::string& name : taken) expected.erase(name);
  EXPECT_EQ(expected, names);
}

TEST_F(DosSearchesTest, SearchesInTwoBlocksRunApartAndFindFirstStartsAgain) {
  for (const char* name : {"a.ini", "b.ini", "c.ini"}) Dir.Write(name, "");
  SearchBlock one;
  SearchBlock two;
  std::set<std::string> fromOne;
  std::set<std::string> fromTwo;
  Files.SetTransferArea(one);
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  const std::string first = one.FoundName();
  // A second FindFirst on the same block drops the search under way and begins again, so it gives
  // the same first name.
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  EXPECT_EQ(first, one.FoundName());
  fromOne.insert(first);
  Files.SetTransferArea(two);
  ASSERT_TRUE(Files.FindFirst(Dos("*.INI"), 0).Ok());
  fromTwo.insert(two.FoundName());
  // Each step switches the area before its call. Were the place kept per run and not per block,
  // one search would skip the names the other had taken.
  for (int step = 0; step < 2; ++step) {
    Files.SetTransferArea(one);
    ASSERT_TRUE(Files.FindNext().Ok());
    fromOne.insert(one.FoundName());
    Files.SetTransferArea(two);
    ASSERT_TRUE(Files.FindNext().Ok());
    fromTwo.insert(two.FoundName());
  }
  const std::set<std::string> all = {"A.INI", "B.INI", "C.INI"};
  EXPECT_EQ(all, fromOne);
  EXPECT_EQ(all, fromTwo);
  Files.SetTransferArea(one);
  EXPECT_EQ(DosCode::NoMoreFiles, Files.FindNext().Code);
  // Asked again after its end, a search gives the same answer and does not start over.
  EXPECT_EQ(DosCode::NoMoreFiles, Files.FindNext().Code);
}

// No descriptor can be opened while it lives: the limit is set to the lowest free one.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    getrlimit(RLIMIT_NOFILE, &Saved);
    // dup returns the lowest free number, which is given back at once. The limit is one above the
    // highest number allowed: if 0 to 6 are open, dup gives 7, and a limit of 7 refuses the next
    // open while those already open go on working.
    const int lowestFree = dup(0);
    close(lowestFree);
    struct rlimit limited = Saved;
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limited);
  }
  ~NoNewDescriptors() { setrlimit(RLIMIT_NOFILE, &Saved); }

 private:
  struct rlimit Saved {};
};

TEST_F(DosSearchesTest, ASearchGivesWhatItsFolderHeldAtItsFirstCallWhateverComesAfter) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Dir.Write(std::string("sub/") + name, "");
  SearchBlock block;
  Files.SetTransferArea(block);
  ASSERT_TRUE(Files.FindFirst(Dos("SUB\\*.TXT"), 0).Ok());
  std::set<std::string> names = {block.FoundName()};
  {
    // With no descriptor to be had, the folder cannot be opened again, so the remaining names must
    // come from what FindFirst took.
    NoNewDescriptors none;
    DosStatus status;
    while ((status = Files.FindNext()).Ok()) names.insert(block.FoundName());
    // The search has to end because its names ran out, not with an error from the lack of
    // descriptors.
    EXPECT_EQ(DosCode::NoMoreFiles, status.Code);
  }
  EXPECT_EQ((std::set<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}), names);
}

}  // namespace
}  // namespace orvandl
