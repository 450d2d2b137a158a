// The preview of a rewrite against the simulated DOS, beside the rewrite itself on a disk alike.
#include "PreviewRewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ChannelTable.h"
#include "DiffApplier.h"
#include "LoggingDos.h"
#include "RaisedNumber.h"
#include "RewriteJobs.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

Int16 Preview(DosServices& dos, ChannelTable& channels, const Job& job = {}) {
  PreviewState state;
  const SearchWords words(job.SearchText, job.ReplaceText, job.Utf8SearchText, job.Utf8ReplaceText);
  return PreviewRewrite(dos, channels, RewriteJob{job.CurrentFile, job.DirPrefix, words}, state);
}

// No call that writes, makes, removes or replaces anything reached the DOS beneath.
bool WroteNothing(const LoggingDos& log) {
  for (const DosCallRecord& call : log.Log())
    if ((call.Call == DosCall::Open && call.Access == OpenAccess::Write) || call.Call == DosCall::Create ||
        call.Call == DosCall::Write || call.Call == DosCall::Delete || call.Call == DosCall::Replace)
      return false;
  return true;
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
