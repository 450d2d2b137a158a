// The file rewriter against the simulated DOS, and what each failure leaves.
#include "FileRewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Cp850.h"
#include "DosWrapper.h"
#include "FaultyDos.h"
#include "LoggingDos.h"
#include "RaisedNumber.h"
#include "ReferenceLines.h"
#include "RewriteJobs.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

using namespace std::string_literals;

// The byte a line byte is matched as: a to z and the 32 accented letters raised, written out
// here as the reference the rewriter's own table must agree with.
std::uint8_t MatchedAs(int byte) {
  static constexpr std::uint8_t accented[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92},
      {0x93, 0xE2}, {0xE4, 0xE5}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x98, 0x59},
      {0x9B, 0x9D}, {0xA0, 0xB5}, {0xE7, 0xE8}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
      {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xEC, 0xED},
  };
  for (const auto& pair : accented)
    if (pair[0] == byte) return pair[1];
  return static_cast<std::uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
}

// The 1-based position of sought in the line's matching copy, 0 when it is not there.
std::size_t MatchPosition(std::string line, const Text& sought) {
  for (char& byte : line) byte = static_cast<char>(MatchedAs(static_cast<std::uint8_t>(byte)));
  const std::size_t at = line.find(sought.Str());
  return at == std::string::npos ? 0 : at + 1;
}

// The words of a command line, typed in UTF-8, in the two forms the program holds them.
struct Words {
  Text Cp850;
  Text Utf8;
};
Words Typed(const std::string& utf8) {
  std::string raised = utf8;
  for (char& byte : raised) byte = UpperAtoZ(byte);
  return {Text(Utf8ToCp850(raised)), Text(raised)};
}

// The words as a command line that did not come as UTF-8 gives them: the bytes typed, a to z raised.
Words Raw(const std::string& bytes) {
  std::string raised = bytes;
  for (char& byte : raised) byte = UpperAtoZ(byte);
  return {Text(raised), Text(raised)};
}

TEST(RewriteFile, LeavesAFileWithoutTheSearchTextAsItWas) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "bar=2\r\nfo o\nx", DosAttribute::Archive);
  LoggingDos log(dos);
  ChannelTable channels(log);
  EXPECT_EQ(Int16(0), Rewrite(log, channels, {.CurrentFile = "C:\\JEUX\\A.INI"}));
  EXPECT_EQ("bar=2\r\nfo o\nx", dos.FileBytes("C:\\JEUX\\A.INI"));
  EXPECT_EQ(DosAttribute::Archive, dos.Attributes("C:\\JEUX\\A.INI"));
  EXPECT_FALSE(dos.Exists(WorkFile));
  EXPECT_FALSE(log.Called(DosCall::Create) || log.Called(DosCall::Write) || log.Called(DosCall::Replace));
  EXPECT_EQ(0u, dos.OpenHandles());
}

TEST(RewriteFile, ReplacesTheFirstOccurrenceInEveryLineThatHoldsIt) {
  const struct {
    const char* name;
    std::string file;
    Text search;
    Text replace;
    std::string rewritten;
    std::int16_t changes;
  } rows[] = {
      {"one line", "foo=1\r\n", "FOO", "BAR", "BAR=1\r\n", 1},
      {"only the first occurrence, found without regard to case", "xyzXYZxyz\r\n", "XYZ", "Q", "QXYZxyz\r\n", 1},
      {"a line that is the search text", "foo\r\n", "FOO", "BAR", "BAR\r\n", 1},
      {"the inserted text is not searched again", "aXa\r\n", "A", "AA", "AAXa\r\n", 1},
      {"nor is the rest of the line", "foofoo\r\n", "FOO", "FOOBAR", "FOOBARfoo\r\n", 1},
      {"a line counts once", "x\r\nfoo foo\r\ny\r\nFoo 2\r\n", "FOO", "Z", "x\r\nZ foo\r\ny\r\nZ 2\r\n", 2},
      {"every line takes the written form", "a\nfoo\rbc\r\n\x1A\x1A", "FOO", "Q", "a\nQ\r\nbc\r\n", 1},
      {"an accented capital finds both forms", "\x82t\x82\r\nd\x90T\x90\r\n", "\x90T\x90", "X", "X\r\ndX\r\n", 2},
      {"Y, A and O also find the y with diaeresis and the ordinals", "\x98\xA6\xA7!\r\n", "YAO", "-", "-!\r\n", 1},
      {"the replacement may be empty", "a foo b\r\n", "FOO", "", "a  b\r\n", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile(Original, row.file);
    ChannelTable channels(dos);
    EXPECT_EQ(Int16(row.changes), Rewrite(dos, channels, {.SearchText = row.search, .ReplaceText = row.replace}));
    EXPECT_EQ(row.rewritten, dos.FileBytes(Original));
    EXPECT_EQ(std::vector<std::string>{"B.INI"}, dos.Names("C:\\JEUX"));
    EXPECT_EQ(0u, dos.OpenHandles());
  }
}

TEST(RewriteFile, ASearchTextWithALowerCaseAccentedLetterFindsBothCases) {
  // "été" typed reaches the program with only its t raised; it is folded as the lines are.
  SimulatedDos dos;
  dos.AddFile(Original, "\x82t\x82\r\n\x82T\x82\r\n\x90T\x90\r\netE\r\n");
  ChannelTable channels(dos);
  EXPECT_EQ(Int16(3), Rewrite(dos, channels, {.SearchText = "\x82T\x82", .ReplaceText = "X"}));
  EXPECT_EQ("X\r\nX\r\nX\r\netE\r\n", dos.FileBytes(Original));
}

TEST(RewriteFile, MatchesAToZAndTheThirtyTwoAccentedLettersInEitherCaseAndNothingElse) {
  const auto changes = [](int byte, int sought) {
    SimulatedDos dos;
    dos.AddFile(Original, "<"s + static_cast<char>(byte) + ">\r\n");
    ChannelTable channels(dos);
    return Rewrite(dos, channels, {.SearchText = Text("<"s + static_cast<char>(sought) + ">"), .ReplaceText = "#"});
  };
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '\n' || byte == '\r' || byte == 0x1A) continue;
    SCOPED_TRACE(byte);
    // A line byte is found by itself and by its matching form, which the search text takes too,
    // and by no byte of another form.
    EXPECT_EQ(Int16(1), changes(byte, MatchedAs(byte)));
    EXPECT_EQ(Int16(1), changes(byte, byte));
    const int other = byte ^ 1;
    if (other != 0 && other != '\n' && other != '\r' && other != 0x1A && MatchedAs(other) != MatchedAs(byte)) {
      EXPECT_EQ(Int16(0), changes(byte, other));
    }
  }
}

TEST(RewriteFile, DeletesALeftoverWorkFileThatHoldsTheSearchText) {
  const struct {
    const char* currentFile;
    const char* dirPrefix;
  } rows[] = {
      {"C:\\JEUX\\ORVANDL.TMP", "C:\\JEUX\\"},
      {"c:\\jeux\\OrvAndl.TMP", "c:\\jeux\\"},
      {"ORVANDL.TMP", ""},
      {"C:ORVANDL.TMP", "C:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.currentFile);
    SimulatedDos dos;
    dos.SetCurrentDirectory('C', "\\JEUX");
    dos.AddFile(WorkFile, "foo=1\r\n");
    dos.AddFile(Original, "foo=1\r\n");
    ChannelTable channels(dos);
    EXPECT_EQ(Int16(0), Rewrite(dos, channels, {.CurrentFile = row.currentFile, .DirPrefix = row.dirPrefix}));
    EXPECT_EQ(std::vector<std::string>{"B.INI"}, dos.Names("C:\\JEUX"));
    EXPECT_EQ("foo=1\r\n", dos.FileBytes(Original));
  }
}

TEST(RewriteFile, LeavesALeftoverWorkFileWithoutTheSearchText) {
  SimulatedDos dos;
  dos.AddFile(WorkFile, "other\r\n");
  ChannelTable channels(dos);
  EXPECT_EQ(Int16(0), Rewrite(dos, channels, {.CurrentFile = WorkFile}));
  EXPECT_EQ("other\r\n", dos.FileBytes(WorkFile));
}

TEST(RewriteFile, TheWorkFileTakesTheOriginalsPlaceInOneStepAfterItsLastFlush) {
  SimulatedDos dos;
  dos.AddFile("C:\\JEUX\\A.INI", "a\r\n");
  dos.AddFile(Original, "foo=1\r\n");
  dos.AddFile("C:\\JEUX\\C.INI", "c\r\n");
  LoggingDos log(dos);
  ChannelTable channels(log);
  EXPECT_EQ(Int16(1), Rewrite(log, channels));
  EXPECT_EQ("BAR=1\r\n", dos.FileBytes(Original));
  EXPECT_EQ((std::vector<std::string>{"A.INI", "B.INI", "C.INI"}), dos.Names("C:\\JEUX"));
  // With the original's access: readable by others as it was, no longer the work file's.
  EXPECT_FALSE(dos.OwnerOnly(Original));

  // The work file's last block and its close come before the replacement.
  const auto& calls = log.Log();
  const auto replace = std::find_if(calls.begin(), calls.end(), [](const DosCallRecord& call) {
    return call.Call == DosCall::Replace && call.Path == WorkFile && call.Original == Original;
  });
  ASSERT_NE(calls.end(), replace);
  EXPECT_EQ(calls.end(), std::find_if(replace, calls.end(), [](const DosCallRecord& call) {
              return call.Call == DosCall::Write || call.Call == DosCall::Close;
            }));
  EXPECT_NE(calls.end(), std::find_if(calls.begin(), replace, [](const DosCallRecord& call) {
              return call.Call == DosCall::Write && call.Count == 7;
            }));
  EXPECT_FALSE(log.Called(DosCall::Delete));
  EXPECT_EQ(0u, dos.OpenHandles());
}

// What the run leaves on disk when a step fails, after the end of the program has closed the channels.
TEST(RewriteFile, AFailingStepLeavesTheOriginalUntouched) {
  enum class Work { Absent, OldContent, Partial, Complete };
  const std::string lines = "foo=1\r\nsecond\r\n";
  const std::string rewritten = "BAR=1\r\nsecond\r\n";
  const DosStatus accessDenied = DosStatus::Failure(DosCode::AccessDenied);
  const struct {
    const char* name;
    std::function<void(SimulatedDos&, FaultyDos&)> setUp;
    std::int16_t number;
    Work work;
    bool replaceTried = false;
  } rows[] = {
      {"1: the scan's open",
       [&](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Open, Original, accessDenied); }, 75,
       Work::Absent},
      {"2: the scan's read",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::Read, DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation));
       },
       70, Work::Absent},
      {"8: a line of 32,767 bytes, which only the rewrite must hold as a text",
       [](SimulatedDos& dos, FaultyDos&) { dos.AddFile(Original, "foo" + std::string(32764, 'a') + "\r\n"); }, 5,
       Work::Partial},
      // The file is read again from its start once the work file is held; it is opened again only
      // where its name no longer gives the file scanned.
      {"6: the second open, of another file by the same name",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::Reread, Original, DosStatus::Failure(DosCode::FileNotFound));
         faults.FailNth(DosCall::Open, Original, 2, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation));
       },
       70, Work::Partial},
      {"7: the work file's creation",
       [&](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Create, WorkFile, accessDenied); }, 75,
       Work::Absent},
      {"7: a write-protected disk", [](SimulatedDos& dos, FaultyDos&) { dos.WriteProtected('C'); }, 70, Work::Absent},
      {"7: a read-only leftover work file",
       [](SimulatedDos& dos, FaultyDos&) { dos.AddFile(WorkFile, "old", DosAttribute::ReadOnly); }, 75,
       Work::OldContent},
      {"8: a read of the rewrite",
       // The scan reads its one block and then the end, for the file's form; the rewrite's first
       // read is the third.
       [&](SimulatedDos&, FaultyDos& faults) { faults.FailNth(DosCall::Read, Original, 3, accessDenied); }, 75,
       Work::Partial},
      {"8: a full disk while lines are written",
       [](SimulatedDos& dos, FaultyDos&) {
         std::string many;
         for (int line = 0; line < 300; ++line) many += "foo=1\r\n";
         dos.AddFile(Original, many);
         dos.DiskFullAfter(1000);
       },
       61, Work::Partial},
      {"9: a full disk at the last flush", [](SimulatedDos& dos, FaultyDos&) { dos.DiskFullAfter(5); }, 61,
       Work::Partial},
      {"9: a refused last flush", [&](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Write, accessDenied); },
       75, Work::Partial},
      {"9: a device failure at the last flush",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::Write, DosStatus::DeviceFailure(DeviceCondition::WriteFault));
       },
       25, Work::Partial},
      {"10: a read-only original",
       [&](SimulatedDos& dos, FaultyDos&) { dos.SetAttributes(Original, DosAttribute::ReadOnly); }, 75,
       Work::Complete},
      {"10: the original not found by the delete's search",
       [](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::FindFirst, DosStatus::Failure(DosCode::NoMoreFiles)); },
       53, Work::Complete},
      {"10: a device failure in the delete's search",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::FindFirst, DosStatus::DeviceFailure(DeviceCondition::NotReady));
       },
       71, Work::Complete},
      {"11: the replacement refused for lack of access",
       [&](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Replace, accessDenied); }, 75, Work::Complete,
       true},
      {"11: the replacement refused because the file is in use",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::Replace, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation));
       },
       70, Work::Complete, true},
      {"11: the replacement refused for another reason",
       [](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Replace, DosStatus::Failure(DosCode::FileNotFound)); },
       53, Work::Complete, true},
      {"11: a device failure in the replacement",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.Fail(DosCall::Replace, DosStatus::DeviceFailure(DeviceCondition::WriteProtected));
       },
       70, Work::Complete, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile(Original, lines, DosAttribute::Archive);
    FaultyDos faults(dos);
    LoggingDos log(faults);
    row.setUp(dos, faults);
    const std::string before = dos.FileBytes(Original);
    const std::uint8_t attributes = dos.Attributes(Original);
    ChannelTable channels(log);
    EXPECT_EQ(row.number, RaisedNumber([&] { Rewrite(log, channels); }));
    RaisedNumber([&] { channels.CloseAll(); });

    EXPECT_EQ(before, dos.FileBytes(Original));
    EXPECT_EQ(attributes, dos.Attributes(Original));
    EXPECT_EQ(0u, dos.OpenHandles());
    EXPECT_EQ(row.replaceTried, log.Called(DosCall::Replace));
    switch (row.work) {
      case Work::Absent: EXPECT_FALSE(dos.Exists(WorkFile)); break;
      case Work::OldContent: EXPECT_EQ("old", dos.FileBytes(WorkFile)); break;
      case Work::Partial: {
        ASSERT_TRUE(dos.Exists(WorkFile));
        const std::string work = dos.FileBytes(WorkFile);
        EXPECT_LT(work.size(), std::max(before.size(), rewritten.size()));
        EXPECT_EQ(0u, std::string("BAR=1\r\n").find(work.substr(0, std::min<std::size_t>(work.size(), 7))));
        break;
      }
      case Work::Complete: EXPECT_EQ(rewritten, dos.FileBytes(WorkFile)); break;
    }
  }
}

// Where the product's host refuses the replacement, so does the simulated DOS: a work file whose
// close failed, an original saved by another program since the run read it, an original whose
// owner the result could not be given. The original stays as it is, the work file beside it.
TEST(RewriteFile, TheReplacementIsRefusedWhereTheHostRefusesIt) {
  // Another program saves the original just before the replacement.
  struct SavedBeforeReplace final : DosWrapper {
    SavedBeforeReplace(DosServices& inner, SimulatedDos& disk) : DosWrapper(inner), Disk(disk) {}
    DosStatus Replace(const std::string& workPath, const std::string& originalPath) override {
      if (Saving) Disk.AddFile(Original, "saved=1\r\n");
      return DosWrapper::Replace(workPath, originalPath);
    }
    SimulatedDos& Disk;
    bool Saving = false;
  };
  const struct {
    const char* name;
    std::function<void(SimulatedDos&, FaultyDos&, SavedBeforeReplace&)> setUp;
    std::string original;
  } rows[] = {
      {"the work file's close failed",
       [](SimulatedDos&, FaultyDos& faults, SavedBeforeReplace&) {
         faults.Fail(DosCall::Close, WorkFile, DosStatus::Failure(DosCode::AccessDenied));
       },
       "foo=1\r\n"},
      {"the original saved since it was read",
       [](SimulatedDos&, FaultyDos&, SavedBeforeReplace& save) { save.Saving = true; }, "saved=1\r\n"},
      {"the original another user's",
       [](SimulatedDos& dos, FaultyDos&, SavedBeforeReplace&) { dos.SetOwner(Original, SimulatedDos::AnotherUser); },
       "foo=1\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile(Original, "foo=1\r\n");
    FaultyDos faults(dos);
    SavedBeforeReplace save(faults, dos);
    row.setUp(dos, faults, save);
    ChannelTable channels(save);
    EXPECT_EQ(75, RaisedNumber([&] { Rewrite(save, channels); }));
    EXPECT_EQ(row.original, dos.FileBytes(Original));
    EXPECT_EQ("BAR=1\r\n", dos.FileBytes(WorkFile));
    EXPECT_EQ(SimulatedDos::TheUser, dos.Owner(WorkFile));
    EXPECT_TRUE(dos.OwnerOnly(WorkFile));
    EXPECT_EQ(0u, dos.OpenHandles());
  }
}

// The lines are written in the form that the search found: a file saved by another program
// between the search and the rewrite, in another form, is refused as any file that changed since
// it was read, and stays as saved.
TEST(RewriteFile, AFileWhoseFormChangedSinceTheSearchIsRefused) {
  struct SavedAtTheRewrite final : DosWrapper {
    SavedAtTheRewrite(SimulatedDos& disk, std::string saved) : DosWrapper(disk), Disk(disk), Saved(std::move(saved)) {}
    // The rewrite reads the file again as its name then gives it.
    DosStatus Reread(DosHandle handle, const std::string& path, bool& same) override {
      if (path == Original) Disk.AddFile(Original, Saved);
      return DosWrapper::Reread(handle, path, same);
    }
    SimulatedDos& Disk;
    std::string Saved;
  };
  const Words search = Typed("foo"), replace = Typed("bar");
  const struct { const char* name; std::string file; std::string saved; } rows[] = {
      {"now binary", "foo\r\n", "foo\r\n\0"s},
      {"Unix lines now DOS lines", "foo\n", "foo\r\n"},
      {"UTF-8 now CP850", "caf\xC3\xA9 foo\n", "caf\x82 foo\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile(Original, row.file);
    SavedAtTheRewrite saving(dos, row.saved);
    ChannelTable channels(saving);
    EXPECT_EQ(75, RaisedNumber([&] {
                Rewrite(saving, channels, {.SearchText = search.Cp850, .ReplaceText = replace.Cp850,
                                           .Utf8SearchText = &search.Utf8, .Utf8ReplaceText = &replace.Utf8});
              }));
    EXPECT_EQ(row.saved, dos.FileBytes(Original));
    EXPECT_TRUE(dos.Exists(WorkFile));
    EXPECT_EQ(0u, dos.OpenHandles());
  }
}

// The work file is the user's own, readable by the user only, with one name and open nowhere
// else: a leftover that is not is removed and made afresh, never written. A read-only original
// stops each run before its replacement, so that the work file stays to be looked at.
TEST(RewriteFile, TheWorkFileIsTheUsersOwnSingleFileOpenNowhereElse) {
  constexpr const char* Other = "C:\\JEUX\\OTHER.TXT";
  const struct {
    const char* name;
    std::function<void(SimulatedDos&)> setUp;
  } rows[] = {
      {"no leftover", [](SimulatedDos&) {}},
      {"a leftover readable by all", [](SimulatedDos& dos) { dos.AddFile(WorkFile, "old"); }},
      {"a leftover of another user",
       [](SimulatedDos& dos) {
         dos.AddFile(WorkFile, "old");
         dos.SetOwner(WorkFile, SimulatedDos::AnotherUser);
       }},
      {"a leftover that is another file's second name", [](SimulatedDos& dos) { dos.AddLink(WorkFile, Other); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile(Original, "foo=1\r\n", DosAttribute::ReadOnly);
    dos.AddFile(Other, "secret\r\n");
    row.setUp(dos);
    ChannelTable channels(dos);
    EXPECT_EQ(75, RaisedNumber([&] { Rewrite(dos, channels); }));
    EXPECT_EQ("BAR=1\r\n", dos.FileBytes(WorkFile));
    EXPECT_EQ(SimulatedDos::TheUser, dos.Owner(WorkFile));
    EXPECT_TRUE(dos.OwnerOnly(WorkFile));
    EXPECT_EQ("secret\r\n", dos.FileBytes(Other));
    EXPECT_EQ("foo=1\r\n", dos.FileBytes(Original));
  }

  // Open here already, on a handle of its own: the rewrite may not open it for writing.
  SimulatedDos dos;
  dos.AddFile(Original, "foo=1\r\n");
  dos.AddFile(WorkFile, "old");
  DosHandle reading = 0;
  ASSERT_TRUE(dos.Open(WorkFile, OpenAccess::Read, reading).Ok());
  ChannelTable channels(dos);
  EXPECT_EQ(75, RaisedNumber([&] { Rewrite(dos, channels); }));
  EXPECT_EQ("old", dos.FileBytes(WorkFile));
  EXPECT_EQ("foo=1\r\n", dos.FileBytes(Original));
  EXPECT_TRUE(dos.Close(reading).Ok());
}

// Only a rewrite needs a line as a text. A file whose long line holds no search text is left
// alone; one that holds the text anywhere is rewritten up to that line, which raises 5.
TEST(RewriteFile, ALineTooLongForATextStopsOnlyARewrite) {
  std::string unixText;
  while (unixText.size() < 40000) unixText += "bar=1\n";
  const std::string longLine(32767, 'a');
  const struct {
    const char* name;
    std::string file;
    std::int16_t number;
    bool rewriteBegun;
  } rows[] = {
      {"a file of LF-ended lines, without the text", unixText, 0, false},
      {"a line of 32,767 bytes, without the text", longLine + "\r\nbar\r\n", 0, false},
      {"a line of 100,000 bytes with its NULs, without the text", std::string(100000, 'f') + "\0fo\r\n"s, 0, false},
      {"the text after the long line", longLine + "\r\nfoo\r\n", 5, true},
      {"the text before the long line", "foo\r\n" + longLine + "\r\n", 5, true},
      {"the text across two pieces of the long line", std::string(32765, 'a') + "foo" + longLine + "\r\n", 5, true},
      {"the text across a NUL in the long line: a binary file, never written", longLine + "fo\0o\n"s, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::uint16_t blockSize : {512, 32768}) {
      SCOPED_TRACE(blockSize);
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile(Original, row.file);
      ChannelTable channels(dos);
      EXPECT_EQ(row.number, RaisedNumber([&] { Rewrite(dos, channels); }));
      EXPECT_EQ(row.file, dos.FileBytes(Original));
      EXPECT_EQ(row.rewriteBegun, dos.Exists(WorkFile));
    }
  }
}

// The matching copy of one character's UTF-8 bytes: through its CP850 byte, when it has one.
std::string FoldedForm(const std::string& character) {
  const std::string byte = Utf8ToCp850(character);
  if (byte.size() != 1 || Cp850ToUtf8(byte) != character) return character;
  return Cp850ToUtf8(std::string(1, static_cast<char>(MatchedAs(static_cast<std::uint8_t>(byte[0])))));
}

// The first occurrence of sought in the line's copy made character by character: its 0-based
// byte position and the line bytes it covers; npos when there is none.
std::pair<std::size_t, std::size_t> Utf8MatchPosition(const std::string& line, const std::string& sought) {
  // Each character's start and copy.
  const auto characters = [](const std::string& text) {
    std::vector<std::pair<std::size_t, std::string>> list;
    for (std::size_t at = 0; at < text.size();) {
      char32_t character = 0;
      const std::size_t length = std::max<std::size_t>(DecodeUtf8(text, at, character), 1);
      list.emplace_back(at, FoldedForm(text.substr(at, length)));
      at += length;
    }
    list.emplace_back(text.size(), "");
    return list;
  };
  const auto copy = characters(line);
  std::string pattern;
  for (const auto& character : characters(sought)) pattern += character.second;
  for (std::size_t first = 0; first + 1 < copy.size(); ++first) {
    std::string taken;
    for (std::size_t last = first; last + 1 < copy.size() && taken.size() < pattern.size(); ++last) {
      taken += copy[last].second;
      if (taken == pattern) return {copy[first].first, copy[last + 1].first - copy[first].first};
    }
  }
  return {std::string::npos, 0};
}

// The search text in CP850 as the lines' copies hold it.
Text Folded850(const Text& text) {
  std::string folded(text.View());
  for (char& byte : folded) byte = static_cast<char>(MatchedAs(static_cast<std::uint8_t>(byte)));
  return Text(folded);
}

// What a rewrite must leave, decided one byte at a time: the bytes, the changed lines, the number
// raised, the host lines.
struct ReferenceResult {
  std::string Bytes;
  int Changes = 0;
  std::int16_t Number = 0;
  int HostLines = 0;
};
ReferenceResult ReferenceRewrite(const std::string& bytes, bool utf8CommandLine, const Words& search,
                                 const Words& replace) {
  const ReferenceForm form = ReferenceFormOf(bytes, utf8CommandLine);
  const auto findCp850 = [&](const std::string& line) { return MatchPosition(line, Folded850(search.Cp850)); };
  if (form.Binary) {
    int found = 0;
    for (const std::string& line : ReferenceLines(bytes)) found += findCp850(line) != 0;
    return {bytes, 0, 0, found > 0 ? 1 : 0};
  }
  if (form.Utf8 && !(ValidUtf8(search.Utf8.View()) && ValidUtf8(replace.Utf8.View()))) return {bytes};
  bool lastEnded = true;
  std::vector<std::string> lines = form.Ends == 'D' ? ReferenceLines(bytes) : ReferenceUnixLines(bytes, lastEnded);
  int changes = 0;
  bool tooLong = false;
  for (std::string& line : lines) {
    tooLong = tooLong || line.size() > 32766;
    std::size_t position = 0, length = 0;
    if (form.Utf8) {
      std::tie(position, length) = Utf8MatchPosition(line, std::string(search.Utf8.View()));
    } else if (const std::size_t found = findCp850(line); found != 0) {
      position = found - 1;
      length = search.Cp850.Length();
    } else {
      position = std::string::npos;
    }
    if (position == std::string::npos) continue;
    line.replace(position, length, form.Utf8 ? replace.Utf8.View() : replace.Cp850.View());
    ++changes;
  }
  if (changes == 0) return {bytes};
  if (tooLong) return {bytes, 0, 5, form.Mixed ? 1 : 0};
  return {form.Ends == 'D' ? JoinedLines(lines) : JoinedUnixLines(lines, lastEnded), changes, 0, form.Mixed ? 1 : 0};
}

// Random files of every form and random words, at DOS's block size and at the host's, under a
// command line that came as UTF-8 and under one that did not: each file left as the byte-at-a-time
// reference of the forms says.
TEST(RewriteFile, ChangesWhatTheReferenceOfTheFormsShows) {
  const std::vector<std::string> letters = {"f", "o", "F", "O", "x", "y", "Y", "a", "A", " ", " ", "e", "E"};
  const std::vector<std::string> cp850 = {"\x82", "\x90", "\x98", "\xA6", "\xA7", "\xE9"};
  const std::vector<std::string> utf8 = {"\xC3\xA9", "\xC3\x89", "\xC3\xBF", "\xC2\xBA", "\xC2\xAA", "\xE2\x80\x99"};
  const std::vector<std::vector<std::string>> ends = {{"\r\n"}, {"\n"}, {}, {"\r\n", "\n", "\r", "\n\r"}};
  const char* searches[] = {"foo", "f", "oo", "y", "a", "o", "\xC3\xA9", "\xC3\x89", "f\xC3\xA9", "\xC3\xBF",
                            "\xC2\xBA", "\xC3\xA9o", "\nf", "o\r", "\xE2\x80\x99", "\xFF"};
  const char* replacements[] = {"#", "\xC3\xA9", "l\n"};
  std::mt19937 random(850);
  for (const std::uint16_t blockSize : {512, 32768})
    for (int file = 0; file < 300; ++file) {
      const auto& pieces = file % 3 == 0 ? cp850 : utf8;
      const auto& lineEnds = ends[file % 4];
      std::string bytes;
      const std::size_t size = random() % (blockSize == 512 ? 1500 : 40000);
      while (bytes.size() < size) {
        const unsigned kind = random() % 16;
        if (kind < 10) bytes += letters[random() % letters.size()];
        else if (kind < 12) bytes += pieces[random() % pieces.size()];
        else if (!lineEnds.empty()) bytes += lineEnds[random() % lineEnds.size()];
      }
      // Now and then a NUL or a 1Ah, or 1Ah bytes at the end.
      if (file % 7 == 1 && !bytes.empty()) bytes.insert(random() % bytes.size(), 1, random() % 2 ? '\0' : '\x1A');
      if (file % 7 == 2) bytes += "\x1A\x1A";
      const bool utf8CommandLine = random() % 4 != 0;
      const Words search = Typed(searches[random() % std::size(searches)]);
      const Words replace = Typed(replacements[random() % std::size(replacements)]);
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", file " << file << ", search "
                                      << testing::PrintToString(search.Utf8.Str()) << ", UTF-8 "
                                      << utf8CommandLine);
      const ReferenceResult expected = ReferenceRewrite(bytes, utf8CommandLine, search, replace);
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile(Original, bytes);
      ChannelTable channels(dos);
      Int16 changed;
      const Text currentFile = Original, dirPrefix = "C:\\JEUX\\";
      ASSERT_EQ(expected.Number, RaisedNumber([&] {
                  const SearchWords words(search.Cp850, replace.Cp850, utf8CommandLine ? &search.Utf8 : nullptr,
                                          utf8CommandLine ? &replace.Utf8 : nullptr);
                  changed = RewriteFile(dos, channels, RewriteJob{currentFile, dirPrefix, words});
                }));
      if (expected.Number == 0) {
        ASSERT_EQ(Int16(expected.Changes), changed);
      }
      ASSERT_EQ(expected.Bytes, dos.FileBytes(Original));
      ASSERT_EQ(expected.HostLines, static_cast<int>(dos.HostLines.size()));
    }
}

// One file of each form through the real rewrite, with the borders between forms.
TEST(RewriteFile, EachFormIsWrittenBackInItsOwnForm) {
  const std::string binaryLine = "C:\\JEUX\\B.INI: fichier binaire non modifi\xC3\xA9";
  const std::string mixedLine = "C:\\JEUX\\B.INI: fins de ligne mixtes, lu comme texte DOS";
  const std::string longUnix = "foo" + std::string(32764, 'a') + "\n";
  const struct {
    const char* name;
    std::string file;
    const char* search;
    const char* replace;
    bool utf8CommandLine;
    std::string rewritten;  // empty: the file as it was
    int changes;
    std::vector<std::string> hostLines;
    std::int16_t number = 0;
  } rows[] = {
      {"a NUL after the first 1Ah: binary, named", "foo\r\n\x1A\0"s, "foo", "bar", true, "", 0, {binaryLine}},
      {"a binary in which the DOS rules find nothing: not named", "\x1A" "foo\0"s, "foo", "bar", true, "", 0, {}},
      {"a CR only after the 1Ah: binary", "foo\n\x1A\r", "foo", "bar", true, "", 0, {binaryLine}},
      {"1Ah bytes alone after DOS text", "foo\r\n\x1A\x1A", "foo", "bar", true, "BAR\r\n", 1, {}},
      {"Unix lines", "a foo\nb\nfoo c\n", "foo", "bar", true, "a BAR\nb\nBAR c\n", 2, {}},
      {"a last Unix line without its LF", "foo\nfoo", "foo", "bar", true, "BAR\nBAR", 2, {}},
      {"LF bytes only, a search text with an LF: in no Unix line", "\n\n\n", "\n", "x", true, "", 0, {}},
      {"neither CR nor LF: nothing added", "foo", "foo", "bar", true, "BAR", 1, {}},
      {"a replacement with an LF makes lines, counted once", "foo\nx\n", "foo", "a\nb", true, "A\nB\nx\n", 1, {}},
      {"a Unix line of 32,767 bytes with the text: 5, untouched", longUnix, "foo", "bar", true, "", 0, {}, 5},
      {"a Unix line of 32,766 bytes", longUnix.substr(1), "oo", "00", true, "00" + longUnix.substr(3), 1, {}},
      {"an LF alone in DOS lines: mixed, named", "a\nfoo\r\n", "foo", "bar", true, "a\nBAR\r\n", 1, {mixedLine}},
      {"UTF-8: ÿ and º found by Y and o, each whole", "x\xC3\xBF\xC2\xBAz\n", "yo", "-", true, "x-z\n", 1, {}},
      {"UTF-8: é found in either case", "caf\xC3\xA9 CAF\xC3\x89\nCAF\xC3\x89\n", "\xC3\xA9", "e", true,
       "cafE CAF\xC3\x89\nCAFE\n", 2, {}},
      {"UTF-8 words in CR LF UTF-8 text", "un caf\xC3\xA9\r\n", "caf\xC3\xA9", "th\xC3\xA9", true,
       "un TH\xC3\xA9\r\n", 1, {}},
      {"a UTF-8 file under C: its bytes as CP850", "caf\xC3\xA9\nCAF\xC3\x89\n", "caf\xC3\xA9", "th\xC3\xA9", false,
       "TH\xC3\xA9\nCAF\xC3\x89\n", 1, {}},
      {"an ASCII Unix file takes the words in UTF-8", "Jose\n", "jose", "jos\xC3\xA9", true, "JOS\xC3\xA9\n", 1, {}},
      {"an ASCII CR LF file stays CP850", "Jose\r\n", "jose", "jos\xC3\xA9", true, "JOS\x82\r\n", 1, {}},
      // The CP850 words would find the A9h of é.
      {"words not valid UTF-8 never match a UTF-8 file", "caf\xC3\xA9\n", "\xA9", "x", true, "", 0, {}},
      {"and pass to a CP850 file as typed", "caf\x82 \xA9\r\n", "\xA9", "x", true, "caf\x82 X\r\n", 1, {}},
      {"a lower-case accented search text finds both cases in CP850", "\x82t\x82\r\n\x90T\x90\r\n", "\xC3\xA9t\xC3\xA9",
       "x", true, "X\r\nX\r\n", 2, {}},
      {"a search text with º matches o", "fOo\r\n", "f\xC2\xBAo", "x", true, "X\r\n", 1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::uint16_t blockSize : {512, 32768}) {
      SCOPED_TRACE(blockSize);
      const Words search = row.utf8CommandLine ? Typed(row.search) : Raw(row.search);
      const Words replace = row.utf8CommandLine ? Typed(row.replace) : Raw(row.replace);
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile(Original, row.file);
      ChannelTable channels(dos);
      Int16 changes;
      EXPECT_EQ(row.number, RaisedNumber([&] {
                  changes = Rewrite(dos, channels,
                                    {.SearchText = search.Cp850, .ReplaceText = replace.Cp850,
                                     .Utf8SearchText = row.utf8CommandLine ? &search.Utf8 : nullptr,
                                     .Utf8ReplaceText = row.utf8CommandLine ? &replace.Utf8 : nullptr});
                }));
      if (row.number == 0) {
        EXPECT_EQ(Int16(row.changes), changes);
      }
      // As the end of the program would after an error.
      RaisedNumber([&] { channels.CloseAll(); });
      const std::string after = dos.FileBytes(Original);
      EXPECT_TRUE((row.rewritten.empty() ? row.file : row.rewritten) == after) << testing::PrintToString(after.substr(0, 80));
      EXPECT_EQ(row.hostLines, dos.HostLines);
      EXPECT_EQ(row.number != 0, dos.Exists(WorkFile));
      EXPECT_EQ(0u, dos.OpenHandles());
    }
  }
}

TEST(RewriteFile, ChangeCountPassing32767Raises6) {
  for (const int lines : {32767, 32768}) {
    SCOPED_TRACE(lines);
    std::string file;
    for (int line = 0; line < lines; ++line) file += "foo\r\n";
    SimulatedDos dos;
    dos.AddFile(Original, file);
    ChannelTable channels(dos);
    Int16 changes;
    EXPECT_EQ(lines == 32767 ? 0 : 6, RaisedNumber([&] { changes = Rewrite(dos, channels); }));
    if (lines == 32767) {
      EXPECT_EQ(Int16(32767), changes);
    } else {
      EXPECT_EQ(file, dos.FileBytes(Original));
      EXPECT_TRUE(dos.Exists(WorkFile));
    }
  }
}

TEST(RewriteFile, AChangedLineLongerThanTheLongestTextRaises5) {
  const std::string line = "foo" + std::string(32763, 'a');
  for (const char* replace : {"BARR", "BARRR"}) {
    SCOPED_TRACE(replace);
    SimulatedDos dos;
    dos.AddFile(Original, line + "\r\n");
    ChannelTable channels(dos);
    const bool fits = std::string(replace).size() == 4;
    EXPECT_EQ(fits ? 0 : 5, RaisedNumber([&] { Rewrite(dos, channels, {.ReplaceText = replace}); }));
    EXPECT_EQ(fits ? replace + line.substr(3) + "\r\n" : line + "\r\n", dos.FileBytes(Original));
  }
}

}  // namespace
}  // namespace orvandl
