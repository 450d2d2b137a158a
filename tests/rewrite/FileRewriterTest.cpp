// The file rewriter and the delete against the simulated DOS, and what each failure leaves.
#include "FileRewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DiffApplier.h"
#include "DosWrapper.h"
#include "FaultyDos.h"
#include "LoggingDos.h"
#include "RaisedNumber.h"
#include "ReferenceLines.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

using namespace std::string_literals;

constexpr const char* Original = "C:\\JEUX\\B.INI";
constexpr const char* WorkFile = "C:\\JEUX\\ORVANDL.TMP";

struct Job {
  Text CurrentFile = Original;
  Text DirPrefix = "C:\\JEUX\\";
  Text SearchText = "FOO";
  Text ReplaceText = "BAR";
};

Int16 Rewrite(DosServices& dos, ChannelTable& channels, const Job& job = {}) {
  return RewriteFile(dos, channels, RewriteJob{job.CurrentFile, job.DirPrefix, job.SearchText, job.ReplaceText});
}

Int16 Preview(DosServices& dos, ChannelTable& channels, const Job& job = {}) {
  PreviewState state;
  return PreviewRewrite(dos, channels, RewriteJob{job.CurrentFile, job.DirPrefix, job.SearchText, job.ReplaceText},
                        state);
}

// No call that writes, makes, removes or replaces anything reached the DOS beneath.
bool WroteNothing(const LoggingDos& log) {
  for (const DosCallRecord& call : log.Log())
    if ((call.Call == DosCall::Open && call.Access == OpenAccess::Write) || call.Call == DosCall::Create ||
        call.Call == DosCall::Write || call.Call == DosCall::Delete || call.Call == DosCall::Replace)
      return false;
  return true;
}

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
      {"every line takes the written form", "a\nfoo\rb\0c\x1Ajunk\r\n"s, "FOO", "Q", "a\nQ\r\nbc\r\n", 1},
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

TEST(RewriteFile, ASearchTextWithALowerCaseAccentedLetterIsNeverFound) {
  // "été" typed reaches the program with only its t raised.
  SimulatedDos dos;
  dos.AddFile(Original, "\x82t\x82\r\n\x82T\x82\r\n");
  ChannelTable channels(dos);
  EXPECT_EQ(Int16(0), Rewrite(dos, channels, {.SearchText = "\x82T\x82", .ReplaceText = "X"}));
  EXPECT_EQ("\x82t\x82\r\n\x82T\x82\r\n", dos.FileBytes(Original));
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
    // A line byte is found by its matching form, and, where that is another byte, not by itself.
    EXPECT_EQ(Int16(1), changes(byte, MatchedAs(byte)));
    if (MatchedAs(byte) != byte) {
      EXPECT_EQ(Int16(0), changes(byte, byte));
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
      {"6: the second open",
       [](SimulatedDos&, FaultyDos& faults) {
         faults.FailNth(DosCall::Open, Original, 2, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation));
       },
       70, Work::Absent},
      {"7: the work file's creation",
       [&](SimulatedDos&, FaultyDos& faults) { faults.Fail(DosCall::Create, WorkFile, accessDenied); }, 75,
       Work::Absent},
      {"7: a write-protected disk", [](SimulatedDos& dos, FaultyDos&) { dos.WriteProtected('C'); }, 70, Work::Absent},
      {"7: a read-only leftover work file",
       [](SimulatedDos& dos, FaultyDos&) { dos.AddFile(WorkFile, "old", DosAttribute::ReadOnly); }, 75,
       Work::OldContent},
      {"8: a read of the rewrite",
       // The scan reads its one block, the rewrite's first read is the second.
       [&](SimulatedDos&, FaultyDos& faults) { faults.FailNth(DosCall::Read, Original, 2, accessDenied); }, 75,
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
      {"the text across a dropped NUL in the long line", longLine + "fo\0o\n"s, 5, true},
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

// Random files and search texts, at DOS's block size and at the host's: each line changed at the
// first occurrence that its matching copy shows, and a file without one left alone.
TEST(RewriteFile, ChangesWhatTheMatchingCopyOfEachLineShows) {
  const std::string alphabet = "foFOxyYaAoO \r\n\r\n\r\n\r\r\n\n"s + '\0' + "\x98\xA6\xA7\x82\x90\xE9\x1A";
  const char* searches[] = {"FOO", "F", "OO", "Y", "A", "O", "\x90", "\x82", "\x90X", "OF\x90", "\nF", "O\x1A"};
  std::mt19937 random(850);
  for (const std::uint16_t blockSize : {512, 32768})
    for (int file = 0; file < 200; ++file) {
      std::string bytes(random() % (blockSize == 512 ? 1500 : 40000), ' ');
      for (char& byte : bytes) byte = alphabet[random() % (alphabet.size() - (file % 4 ? 1 : 0))];
      const Text search = searches[random() % std::size(searches)];
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", file " << file << ", search "
                                      << testing::PrintToString(search.Str()));
      std::vector<std::string> lines = ReferenceLines(bytes);
      int changes = 0;
      for (auto& line : lines)
        if (const std::size_t position = MatchPosition(line, search); position != 0) {
          line.replace(position - 1, search.Length(), "#");
          ++changes;
        }
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile(Original, bytes);
      ChannelTable channels(dos);
      Int16 changed;
      ASSERT_EQ(0, RaisedNumber([&] { changed = Rewrite(dos, channels, {.SearchText = search, .ReplaceText = "#"}); }));
      ASSERT_EQ(Int16(changes), changed);
      ASSERT_EQ(changes ? JoinedLines(lines) : bytes, dos.FileBytes(Original));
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

TEST(DeleteFile, DeletesEveryPlainFileThatMatches) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.BAK", "a");
  dos.AddFile("C:\\B.BAK", "b");
  dos.AddFile("C:\\C.BAK", "c", DosAttribute::Hidden);
  dos.AddFile("C:\\D.BAK", "d", DosAttribute::System);
  dos.AddFile("C:\\E.TXT", "e");
  ChannelTable channels(dos);
  DeleteFile(dos, channels, "C:\\*.BAK");
  EXPECT_EQ((std::vector<std::string>{"C.BAK", "D.BAK", "E.TXT"}), dos.Names("C:\\"));
}

TEST(DeleteFile, RaisesItsNumberForWhatItRefuses) {
  const struct {
    const char* name;
    const char* file;
    std::function<void(FaultyDos&, ChannelTable&)> setUp;
    std::int16_t number;
    bool deleted;
  } rows[] = {
      {"no such file", "C:\\NONE.TXT", nullptr, 53, false},
      {"no such directory", "C:\\NODIR\\A.TXT", nullptr, 53, false},
      {"only a hidden file", "C:\\H.TXT", nullptr, 53, false},
      {"a malformed name", "C:\\A+B.TXT", nullptr, 64, false},
      {"a drive that does not exist", "Q:A.TXT", nullptr, 68, false},
      {"a file open on a channel", "C:\\*.TXT", [](FaultyDos&, ChannelTable& c) { c.OpenInput("C:\\A.TXT", 1); },
       55, false},
      {"a read-only file", "C:\\R.TXT", nullptr, 75, false},
      {"a delete refused for lack of access", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::AccessDenied)); }, 75,
       false},
      {"a delete refused because the file is in use", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) {
         faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation));
       },
       70, false},
      {"a delete refused for another reason", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::Failure(DosCode::PathNotFound)); }, 53,
       false},
      {"a device failure in the delete", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::Delete, DosStatus::DeviceFailure(DeviceCondition::WriteProtected)); },
       70, false},
      {"a device failure in the search", "C:\\A.TXT",
       [](FaultyDos& faults, ChannelTable&) { faults.Fail(DosCall::FindFirst, DosStatus::DeviceFailure(DeviceCondition::UnknownMedium)); },
       72, false},
      {"a file name in lower case", "c:\\a.txt", nullptr, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a");
    dos.AddFile("C:\\H.TXT", "h", DosAttribute::Hidden);
    dos.AddFile("C:\\R.TXT", "r", DosAttribute::ReadOnly);
    FaultyDos faults(dos);
    ChannelTable channels(faults);
    if (row.setUp) row.setUp(faults, channels);
    EXPECT_EQ(row.number, RaisedNumber([&] { DeleteFile(faults, channels, row.file); }));
    EXPECT_EQ(!row.deleted, dos.Exists("C:\\A.TXT"));
    EXPECT_TRUE(dos.Exists("C:\\H.TXT") && dos.Exists("C:\\R.TXT"));
  }
}

TEST(DeleteFile, SearchesInABlockOfItsOwn) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a");
  dos.AddFile("C:\\X.BAK", "x");
  dos.AddFile("C:\\B.TXT", "b");
  ChannelTable channels(dos);
  SearchBlock running;
  dos.SetTransferArea(running);
  ASSERT_TRUE(dos.FindFirst("C:\\*.TXT", 0).Ok());
  EXPECT_EQ("A.TXT", running.FoundName());
  DeleteFile(dos, channels, "C:\\X.BAK");
  dos.SetTransferArea(running);
  ASSERT_TRUE(dos.FindNext().Ok());
  EXPECT_EQ("B.TXT", running.FoundName());
}

// A disk set up twice: the rewrite on one, its preview on the other.
struct Twins {
  SimulatedDos Real;
  SimulatedDos Previewed;
  void AddFile(std::string_view path, std::string_view bytes, std::uint8_t attributes = 0) {
    Real.AddFile(path, bytes, attributes);
    Previewed.AddFile(path, bytes, attributes);
  }
};

// Random files of the bytes that matter to lines (CR, LF, 1Ah, an escaped byte, a CP850 letter),
// each rewritten on one disk and previewed on the other: the same count, nothing written by the
// preview, and its diff applied to the old bytes gives the rewritten ones.
TEST(PreviewRewrite, CountsAsTheRewriteDoesWritesNothingAndItsDiffGivesTheRewrittenBytes) {
  std::mt19937 random(20);
  const std::string alphabet = "foOx \\\t\r\r\n\n\x1A\x82";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(0, 40)(random);
    for (int at = 0; at < length; ++at) bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    if (round % 2 == 0) bytes.insert(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random), "foo");
    SCOPED_TRACE(::testing::PrintToString(bytes));
    Twins disk;
    disk.AddFile(Original, bytes);
    ChannelTable realChannels(disk.Real);
    const Int16 rewritten = Rewrite(disk.Real, realChannels);
    LoggingDos log(disk.Previewed);
    ChannelTable channels(log);
    ASSERT_EQ(rewritten, Preview(log, channels));
    EXPECT_TRUE(WroteNothing(log));
    EXPECT_EQ(bytes, disk.Previewed.FileBytes(Original));
    EXPECT_EQ(std::vector<std::string>{"B.INI"}, disk.Previewed.Names("C:\\JEUX"));
    const AppliedDiff applied = ApplyPreviewDiff(disk.Previewed.ErrorOutput(), [&](const std::string&) { return bytes; }, false);
    EXPECT_EQ("", applied.Errors) << disk.Previewed.ErrorOutput();
    const std::string expected = disk.Real.FileBytes(Original);
    EXPECT_EQ(expected == bytes ? 0u : 1u, applied.Files.size()) << disk.Previewed.ErrorOutput();
    if (expected != bytes) {
      EXPECT_EQ(expected, applied.Files.begin()->second) << disk.Previewed.ErrorOutput();
    }
  }
}

// What stops the rewrite of a file stops its preview, with the same number, though nothing is
// written: the checks before the work file's opening and before the replacement, a line too long
// for a text, too many changed lines.
TEST(PreviewRewrite, RaisesWhatTheRewriteRaisesWithoutWritingAnything) {
  std::string manyLines;
  for (int line = 0; line < 32768; ++line) manyLines += "foo\r\n";
  const struct {
    const char* name;
    std::function<void(SimulatedDos&)> setUp;
    std::int16_t number;
  } rows[] = {
      {"a read-only original", [](SimulatedDos& dos) { dos.SetAttributes(Original, DosAttribute::ReadOnly); }, 75},
      {"an original of another user",
       [](SimulatedDos& dos) { dos.SetOwner(Original, SimulatedDos::AnotherUser); }, 75},
      {"a write-protected drive", [](SimulatedDos& dos) { dos.WriteProtected('C'); }, 70},
      {"a read-only leftover work file", [](SimulatedDos& dos) { dos.AddFile(WorkFile, "old", DosAttribute::ReadOnly); }, 75},
      {"a folder where the work file would be", [](SimulatedDos& dos) { dos.AddDirectory(WorkFile); }, 75},
      {"a line too long for a text", [](SimulatedDos& dos) { dos.AddFile(Original, "foo\r\n" + std::string(32767, 'a')); }, 5},
      {"a changed line too long for a text",
       [](SimulatedDos& dos) { dos.AddFile(Original, "foo" + std::string(32763, 'a') + "\r\n"); }, 5},
      {"too many changed lines", [&](SimulatedDos& dos) { dos.AddFile(Original, manyLines); }, 6},
      {"a long line and a read-only original: the line comes first",
       [](SimulatedDos& dos) { dos.AddFile(Original, "foo\r\n" + std::string(32767, 'a'), DosAttribute::ReadOnly); }, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Twins disk;
    disk.AddFile(Original, "foo=1\r\n");
    row.setUp(disk.Real);
    row.setUp(disk.Previewed);
    const std::string before = disk.Previewed.FileBytes(Original);
    const std::vector<std::string> names = disk.Previewed.Names("C:\\JEUX");
    ChannelTable realChannels(disk.Real);
    EXPECT_EQ(row.number, RaisedNumber([&] { Rewrite(disk.Real, realChannels, {.ReplaceText = "BARRR"}); }));
    LoggingDos log(disk.Previewed);
    ChannelTable channels(log);
    EXPECT_EQ(row.number, RaisedNumber([&] { Preview(log, channels, {.ReplaceText = "BARRR"}); }));
    channels.CloseAll();
    EXPECT_TRUE(WroteNothing(log));
    EXPECT_EQ(before, disk.Previewed.FileBytes(Original));
    EXPECT_EQ(names, disk.Previewed.Names("C:\\JEUX"));
    EXPECT_TRUE(disk.Previewed.ErrorOutput().empty());
  }
}

TEST(PreviewRewrite, LeavesALeftoverWorkFileWhereItIsAndSaysSo) {
  // Met by the search, holding the text: the rewrite deletes it, the preview says it would.
  {
    SimulatedDos dos;
    dos.AddFile(WorkFile, "foo=1\r\n");
    LoggingDos log(dos);
    ChannelTable channels(log);
    EXPECT_EQ(Int16(0), Preview(log, channels, {.CurrentFile = WorkFile}));
    EXPECT_TRUE(WroteNothing(log));
    EXPECT_EQ("foo=1\r\n", dos.FileBytes(WorkFile));
    EXPECT_EQ("orvandl: C:\\JEUX\\ORVANDL.TMP: fichier de travail laiss\xC3\xA9 par une ex\xC3\xA9" "cution pr\xC3\xA9"
              "c\xC3\xA9" "dente, que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle supprimera\n",
              dos.ErrorOutput());
  }
  // Read-only, it stops both.
  {
    Twins disk;
    disk.AddFile(WorkFile, "foo=1\r\n", DosAttribute::ReadOnly);
    ChannelTable realChannels(disk.Real);
    EXPECT_EQ(75, RaisedNumber([&] { Rewrite(disk.Real, realChannels, {.CurrentFile = WorkFile}); }));
    ChannelTable channels(disk.Previewed);
    EXPECT_EQ(75, RaisedNumber([&] { Preview(disk.Previewed, channels, {.CurrentFile = WorkFile}); }));
  }
  // In the folder of a file to rewrite: the rewrite takes it over, the preview says it would.
  {
    SimulatedDos dos;
    dos.AddFile(Original, "foo=1\r\n");
    dos.AddFile(WorkFile, "old");
    LoggingDos log(dos);
    ChannelTable channels(log);
    EXPECT_EQ(Int16(1), Preview(log, channels));
    EXPECT_TRUE(WroteNothing(log));
    EXPECT_EQ("old", dos.FileBytes(WorkFile));
    EXPECT_EQ(0u, dos.ErrorOutput().find("orvandl: C:\\JEUX\\ORVANDL.TMP: fichier de travail laiss\xC3\xA9 par une "
                                         "ex\xC3\xA9" "cution pr\xC3\xA9" "c\xC3\xA9" "dente, que l'ex\xC3\xA9" "cution "
                                         "r\xC3\xA9" "elle reprendra\n---"));
  }
}

}  // namespace
}  // namespace orvandl
