// The line reader and writer against the simulated DOS: line rules, buffers, opens and errors.
#include "ChannelTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FaultyDos.h"
#include "LoggingDos.h"
#include "RaisedNumber.h"
#include "ReferenceLines.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

// The next line as a text of its own.
Text ReadLine(ChannelTable& channels, int channel) {
  Text line;
  channels.ReadLine(channel, line);
  return line;
}

// Copies one file to another line by line, as the rewriter does, and gives the lines read.
std::vector<std::string> CopyLines(ChannelTable& channels, const Text& from, const Text& to) {
  // AtEnd is asked before each ReadLine because a read at the end raises 62. WriteLine is called
  // without a terminator and so puts CR LF after the line, also after a last line that had none:
  // "a\r\nb" comes out as "a\r\nb\r\n". The output is complete only after CloseAll, which writes
  // what the buffer still holds, so callers look at the file bytes after this returns.
  std::vector<std::string> lines;
  channels.OpenInput(from, 1);
  channels.OpenOutput(to, 2);
  while (!channels.AtEnd(1)) {
    const Text line = ReadLine(channels, 1);
    lines.push_back(line.Str());
    channels.WriteLine(2, line);
  }
  channels.CloseAll();
  return lines;
}

// The byte counts of the writes in the log, in order.
std::vector<int> WriteCounts(const LoggingDos& log) {
  // The cut of the output file is a write of 0 bytes and is counted like the others, so the list
  // for a channel that was flushed starts with a 0.
  std::vector<int> counts;
  for (const auto& write : log.Calls(DosCall::Write)) counts.push_back(write.Count);
  return counts;
}

int ReadCount(const LoggingDos& log) { return static_cast<int>(log.Calls(DosCall::Read).size()); }

// The file copied line by line gives the lines, and writes the bytes, that the line rules give.
testing::AssertionResult CopiedByTheLineRules(const std::string& bytes) {
  // The lines are compared before the bytes, so a fault in reading is reported as such and not as
  // a wrong output file. Giving an AssertionResult keeps the failing text with the check, and lets
  // a caller stop at once with ASSERT_TRUE or go on with EXPECT_TRUE.
  SimulatedDos dos;
  dos.AddFile("C:\\IN.TXT", bytes);
  ChannelTable channels(dos);
  const auto expected = ReferenceLines(bytes);
  const auto lines = CopyLines(channels, "C:\\IN.TXT", "C:\\OUT.TXT");
  if (lines != expected)
    return testing::AssertionFailure() << "read " << testing::PrintToString(lines) << ", the rules give "
                                       << testing::PrintToString(expected);
  if (const std::string written = dos.FileBytes("C:\\OUT.TXT"); written != JoinedLines(expected))
    return testing::AssertionFailure() << "wrote " << testing::PrintToString(written);
  return testing::AssertionSuccess();
}

using namespace std::string_literals;

// A CR ends a line with or without an LF after it; an LF belongs to the end only when it follows
// that CR. In "a\r\r\n" the first CR ends "a", and the second, not being an LF, starts a new line
// that it ends at once, which gives "a" and an empty line. An LF elsewhere is kept, and so is a CR
// right after such an LF. A NUL is dropped, yet two NULs after the last line end still make an
// empty line.
TEST(ChannelTable, CopyingLineByLineGivesTheBytesOfTheLineRules) {
  // The s suffix is needed on rows that hold a NUL, as a plain literal turned into a string would
  // stop there. "\x1A" stands apart from the text after it because a hex escape takes in every hex
  // digit that follows: "\x1Acd" would be read as one escape.
  const struct {
    std::string file;
    std::vector<std::string> lines;
    std::string written;
  } rows[] = {
      {"a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"a\r", {"a"}, "a\r\n"},
      {"a\rb\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"a\r\r\n", {"a", ""}, "a\r\n\r\n"},
      {"a\nb\n", {"a\nb\n"}, "a\nb\n\r\n"},
      {"a\n\rb\r\n", {"a\n\rb"}, "a\n\rb\r\n"},
      {"a\r\n\nb\r\n", {"a", "\nb"}, "a\r\n\nb\r\n"},
      {"\r\n\r\n", {"", ""}, "\r\n\r\n"},
      {"a\0b\r\n"s, {"ab"}, "ab\r\n"},
      {"a\r\n\0\0"s, {"a", ""}, "a\r\n\r\n"},
      {"ab\x1A" "cd\r\n", {"ab"}, "ab\r\n"},
      {"a\r\n\x1A", {"a"}, "a\r\n"},
      {"", {}, ""},
      {"\x1A" "a\r\n", {}, ""},
      {"\t\x01\x80\xFF\r\n", {"\t\x01\x80\xFF"}, "\t\x01\x80\xFF\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.file));
    SimulatedDos dos;
    dos.AddFile("C:\\IN.TXT", row.file);
    ChannelTable channels(dos);
    EXPECT_EQ(row.lines, CopyLines(channels, "C:\\IN.TXT", "C:\\OUT.TXT"));
    EXPECT_EQ(row.written, dos.FileBytes("C:\\OUT.TXT"));
  }
}

TEST(ChannelTable, LineEndsAcrossBlockBoundariesReadAsInOneBlock) {
  // With 511 bytes in front, the first byte of a tail is the last of the first 512-byte block and
  // its second byte opens the next one. For "\r\nz\r\n" the CR is at offset 511 and the LF at 512,
  // so the reader has to fetch a block before it knows whether the LF belongs to the line end. The
  // last tail makes a line of 1,112 bytes, which runs over the edges at 512 and 1,024.
  const std::string filler(511, 'x');
  const std::string tails[] = {
      "\r\nz\r\n", "\r\r\n", "\n\rz\r\n", "\n\n\r\n", "\n\0z\r\n"s, "\0\r\n"s, "\x1A" "z\r\n", "z\x1A",
      "\r\x1A", "\r", "\n", "z" + std::string(600, 'y') + "\r\n" + std::string(510, 'w') + "\r\n",
  };
  for (const auto& tail : tails) {
    const std::string file = filler + tail;
    SCOPED_TRACE(testing::PrintToString(tail));
    EXPECT_TRUE(CopiedByTheLineRules(file));
  }
}

TEST(ChannelTable, MixedFilesReadAsTheByteAtATimeRulesGive) {
  // Mostly letters, with every byte that needs a decision, so that line ends fall anywhere in a block.
  const std::string alphabet = "abcdefghij\t\r\r\n\n\n"s + '\0' + "klmnopqrstuvwxyz";
  // The fixed seed gives the same files on each run, so the file number in the trace is enough to
  // find a failing one again. Lengths go up to 1,599 bytes, a little over three blocks of 512.
  std::mt19937 random(1985);
  for (int file = 0; file < 200; ++file) {
    std::string bytes(random() % 1600, ' ');
    for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
    // The 1Ah is put in afterwards, in one file of ten, and is left out of the alphabet: drawn as
    // often as a letter it would end nearly every file within its first bytes and leave little to
    // test.
    if (file % 10 == 9 && !bytes.empty()) bytes[random() % bytes.size()] = '\x1A';
    SCOPED_TRACE(file);
    ASSERT_TRUE(CopiedByTheLineRules(bytes));
  }
}

// The same copy as the rewriter makes it: plain lines taken together where the buffer holds them
// (a random number of them at a time, to take some and leave the rest), the others line by line.
// Unix lines are written back with an LF after each that had one.
std::vector<std::string> CopyLinesTakingPlainOnes(ChannelTable& channels, const Text& from, const Text& to,
                                                  std::mt19937& random, LineEnds ends = LineEnds::Dos) {
  // One round takes plain lines from the buffer or reads a single line, never both. An empty view
  // from PlainLines does not mean the end of the file, just that the next line has to go through
  // ReadLine; the end is AtEnd's to tell.
  const bool dosLines = ends == LineEnds::Dos;
  const std::string_view lineEnd = dosLines ? "\r\n" : "\n";
  std::vector<std::string> lines;
  channels.OpenInput(from, 1, ends);
  channels.OpenOutput(to, 2);
  Text line;
  while (!channels.AtEnd(1)) {
    const std::string_view plain = channels.PlainLines(1);
    if (plain.empty()) {
      channels.ReadLine(1, line);
      lines.push_back(line.Str());
      // LineTerminated speaks of the line just read, so it is asked before anything else is read
      // from channel 1. DOS lines get CR LF in any case; a Unix line gets its LF back only if it
      // had one, so "a\nb" is written as "a\nb".
      channels.WriteLine(2, line,
                         dosLines                      ? Terminator::CrLf
                         : channels.LineTerminated(1) ? Terminator::Lf
                                                       : Terminator::None);
      continue;
    }
    std::size_t taken = 0;
    // One to four lines are taken in a round. With "a\r\nb\r\n" in view and one line wanted, end
    // is 1 and taken becomes 3, which leaves "b\r\n" for the next round to meet again.
    for (std::size_t wanted = 1 + random() % 4; wanted > 0 && taken < plain.size(); --wanted) {
      // The search relies on the view holding whole lines, their ends included. Were the last one
      // cut short, find would give npos and the sum below would wrap round.
      const std::size_t end = plain.find(lineEnd, taken);
      lines.emplace_back(plain.substr(taken, end - taken));
      taken = end + lineEnd.size();
    }
    // The bytes are copied while the input still stands before them; TakePlainLines then moves it
    // past exactly as many. A different count in the two calls would lose lines or write them
    // twice.
    channels.CopyPlainLines(2, plain.substr(0, taken));
    channels.TakePlainLines(1, taken);
  }
  channels.CloseAll();
  return lines;
}

// Files of every shape, at DOS's block size and at the host's: the lines, the bytes written and
// the writes themselves are those of the line-by-line copy.
TEST(ChannelTable, PlainLinesTakenTogetherGiveWhatLineByLineGives) {
  // Twelve of these 42 bytes are a CR or an LF, but they are drawn singly, so a CR meets an LF
  // right after it just once in seven times. These files are therefore mostly lines that need a
  // decision; the runs of plain lines come from the rewriting below.
  const std::string alphabet = "abcdefghij\t\r\n\r\n\r\n\r\n\r\r\n\n"s + '\0' + "klmnopqrstuvwxyz\x80\xFF";
  std::mt19937 random(2026);
  for (const std::uint16_t blockSize : {512, 32768}) {
    for (int file = 0; file < 300; ++file) {
      // Both limits are a little over three blocks: 1,536 bytes at the small size and 98,304 at
      // the large one.
      const std::size_t longest = blockSize == 512 ? 1600 : 100000;
      std::string bytes(random() % longest, ' ');
      for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
      // Long runs of plain lines, as most files are, with a line end falling anywhere in a block.
      if (file % 3 == 0)
        for (std::size_t at = 0; at + 1 < bytes.size(); ++at)
          if (bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == '\0') {
            // The byte after the one found is overwritten too, and the step in the next statement
            // passes over the LF just put there, which would otherwise be turned into a CR in its
            // turn. "\ra\0b" becomes "\r\n\r\n". The loop stops one short of the end, so a last
            // byte that is a lone CR, LF or NUL stays as it is.
            bytes[at] = '\r';
            bytes[++at] = '\n';
          }
      if (file % 10 == 9 && !bytes.empty()) bytes[random() % bytes.size()] = '\x1A';
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", file " << file);
      // The two copies run on separate simulated disks with the same file and block size, each
      // behind a log of its own, so the calls of one cannot show up in the counts of the other.
      SimulatedDos lineByLine;
      lineByLine.SetChannelBlockSize(blockSize);
      lineByLine.AddFile("C:\\IN.TXT", bytes);
      LoggingDos lineByLineLog(lineByLine);
      ChannelTable plainChannels(lineByLineLog);
      const auto expected = ReferenceLines(bytes);
      ASSERT_EQ(expected, CopyLines(plainChannels, "C:\\IN.TXT", "C:\\OUT.TXT"));

      SimulatedDos together;
      together.SetChannelBlockSize(blockSize);
      together.AddFile("C:\\IN.TXT", bytes);
      LoggingDos togetherLog(together);
      ChannelTable channels(togetherLog);
      ASSERT_EQ(expected, CopyLinesTakingPlainOnes(channels, "C:\\IN.TXT", "C:\\OUT.TXT", random));
      ASSERT_EQ(JoinedLines(expected), together.FileBytes("C:\\OUT.TXT"));
      // Equal bytes would not be enough: these two checks also hold the plain path to filling and
      // flushing the output buffer at the same points, and to reading no block more or less than
      // the line-by-line path.
      ASSERT_EQ(WriteCounts(lineByLineLog), WriteCounts(togetherLog));
      ASSERT_EQ(ReadCount(lineByLineLog), ReadCount(togetherLog));
    }
  }
}

// Around the longest line, wherever it falls in a block: 32,766 bytes pass whole and one more
// raises 5, whichever way the line is taken.
TEST(ChannelTable, TheLongestLineHoldsWhereverItFallsInABlock) {
  // The leads lie around the edges of both block sizes and around the length limit. The largest,
  // 32,768, makes a first line of 32,766 bytes, itself the longest that passes.
  const std::size_t before[] = {0, 1, 2, 3, 509, 510, 511, 512, 513, 32765, 32766, 32767, 32768};
  const std::string ends[] = {"\r\n", "", "\r", "\0\r\n"s, "\n\r\n", "\x1A"};
  std::mt19937 random(32766);
  for (const std::uint16_t blockSize : {512, 32768})
    for (const std::size_t lead : before)
      for (const std::size_t length : {32765, 32766, 32767})
        for (const auto& end : ends) {
          // From a lead of 2 on, the p's and their CR LF are a line of their own and the q's start
          // at offset lead. With a lead of 1 there is no room for a line end, so the p joins the
          // q's: 32,766 of them then make a line of 32,767 and raise 5. With an empty end the q's
          // run on into "after", and even 32,765 of them give 32,770.
          const std::string bytes = (lead >= 2 ? std::string(lead - 2, 'p') + "\r\n" : std::string(lead, 'p')) +
                                    std::string(length, 'q') + end + "after\r\n";
          const auto expected = ReferenceLines(bytes);
          // What is too long is judged from the reference's lines and not from length, since the
          // lead and the end both change how long the line becomes.
          const bool tooLong = std::any_of(expected.begin(), expected.end(),
                                           [](const std::string& line) { return line.size() > 32766; });
          SCOPED_TRACE(testing::Message() << "block " << blockSize << ", " << lead << " before, " << length
                                          << " long, end " << testing::PrintToString(end));
          SimulatedDos dos;
          dos.SetChannelBlockSize(blockSize);
          dos.AddFile("C:\\IN.TXT", bytes);
          ChannelTable channels(dos);
          std::vector<std::string> lines;
          ASSERT_EQ(tooLong ? 5 : 0, RaisedNumber([&] {
                      lines = CopyLinesTakingPlainOnes(channels, "C:\\IN.TXT", "C:\\OUT.TXT", random);
                    }));
          // After a raise lines was never assigned and the output stops somewhere in the middle,
          // so there is nothing to compare.
          if (!tooLong) {
            ASSERT_EQ(expected, lines);
            ASSERT_EQ(JoinedLines(expected), dos.FileBytes("C:\\OUT.TXT"));
          }
        }
}

// For the search alone: a line of any length comes in pieces that join to the line the rules
// give, and the lines after it read as usual.
TEST(ChannelTable, ALineTooLongForATextComesInPiecesToASearch) {
  std::string longLine;
  // Each turn adds one byte, so at is also the offset. There is no CR in it, which makes the whole
  // one line: the LFs at 0, 997, 1,994 and so on are kept, the NULs at 1,499, 2,998 and so on are
  // dropped, and both fall at changing places in the pieces.
  for (int at = 0; longLine.size() < 100000; ++at) longLine += at % 997 == 0 ? "\n"s : at % 1499 == 0 ? "\0"s : "w";
  // In the third row the LF is byte 32,767 of the line, the first that a full text cannot hold,
  // and the CR after it does not end the line because it follows an LF. The reader must still know
  // that when a piece ends close by.
  const std::string rows[] = {longLine + "\r\nnext\r\n", longLine, std::string(32766, 'a') + "\n\r" + "\r\nnext"};
  for (const std::uint16_t blockSize : {512, 32768})
    for (const auto& bytes : rows) {
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", " << bytes.size() << " bytes");
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile("C:\\IN.TXT", bytes);
      ChannelTable channels(dos);
      channels.OpenInput("C:\\IN.TXT", 1);
      std::vector<std::string> lines;
      while (!channels.AtEnd(1)) {
        std::string line;
        Text piece;
        // ReadLinePiece tells whether the line goes on after the piece it gave. It is called at
        // least once for a line, so that an empty line is consumed as well.
        bool goesOn = true;
        while (goesOn) {
          goesOn = channels.ReadLinePiece(1, piece);
          EXPECT_LE(piece.Length(), 32766u);
          line += piece.Str();
        }
        lines.push_back(line);
      }
      EXPECT_EQ(ReferenceLines(bytes), lines);
    }
}

// Unix lines end at an LF, which they do not keep; a last line without one is written without one.
TEST(ChannelTable, UnixLinesEndAtAnLfAndAreWrittenBackAsTheyWere) {
  // In Unix lines a CR is a byte like the others. A 1Ah still ends the file, and neither it nor
  // what follows is written: "a\n\x1A\x1A" comes out as "a\n".
  const struct {
    std::string file;
    std::vector<std::string> lines;
    std::string written;
  } rows[] = {
      {"a\nb\n", {"a", "b"}, "a\nb\n"},
      {"a\nb", {"a", "b"}, "a\nb"},
      {"\n\n", {"", ""}, "\n\n"},
      {"abc", {"abc"}, "abc"},
      {"a\rb\n", {"a\rb"}, "a\rb\n"},
      {"a\n\x1A\x1A", {"a"}, "a\n"},
      {"", {}, ""},
  };
  std::mt19937 random(1);
  for (const std::uint16_t blockSize : {512, 32768})
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", " << testing::PrintToString(row.file));
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile("C:\\IN.TXT", row.file);
      ChannelTable channels(dos);
      EXPECT_EQ(row.lines, CopyLinesTakingPlainOnes(channels, "C:\\IN.TXT", "C:\\OUT.TXT", random, LineEnds::Unix));
      EXPECT_EQ(row.written, dos.FileBytes("C:\\OUT.TXT"));
    }
}

// Unix text of every shape, at both block sizes, plain lines taken together or not: the lines and
// the bytes written are the byte-at-a-time reference's, and a line over 32,766 bytes raises 5,
// also one of 32,767 bytes whose LF ends a whole block.
TEST(ChannelTable, UnixLinesReadAsTheByteAtATimeRulesGive) {
  const std::string alphabet = "abcdefghij\t\n\n\n\x80\xFF";
  std::mt19937 random(1969);
  for (const std::uint16_t blockSize : {512, 32768})
    for (int file = 0; file < 200; ++file) {
      std::string bytes(random() % (blockSize == 512 ? 1600 : 70000), ' ');
      for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
      // One file in five starts with a line of 32,765, 32,766 or 32,767 bytes, by its number
      // modulo 3. File 5 gets 32,767, and its LF is then byte 32,768, the last of a block at the
      // large size; files 0 and 10 get the two lengths that pass.
      if (file % 5 == 0) bytes = std::string(32765 + file % 3, 'q') + "\n" + bytes;
      if (file % 10 == 9) bytes += "\x1A";
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", file " << file);
      // ReferenceUnixLines sets this to whether the last line had its LF, and JoinedUnixLines
      // needs it to leave the LF out again. The lines alone cannot tell "a\nb" from "a\nb\n".
      bool lastEnded = true;
      const auto expected = ReferenceUnixLines(bytes, lastEnded);
      const bool tooLong = std::any_of(expected.begin(), expected.end(),
                                       [](const std::string& line) { return line.size() > 32766; });
      SimulatedDos dos;
      dos.SetChannelBlockSize(blockSize);
      dos.AddFile("C:\\IN.TXT", bytes);
      ChannelTable channels(dos);
      std::vector<std::string> lines;
      ASSERT_EQ(tooLong ? 5 : 0, RaisedNumber([&] {
                  lines = CopyLinesTakingPlainOnes(channels, "C:\\IN.TXT", "C:\\OUT.TXT", random, LineEnds::Unix);
                }));
      if (!tooLong) {
        ASSERT_EQ(expected, lines);
        ASSERT_EQ(JoinedUnixLines(expected, lastEnded), dos.FileBytes("C:\\OUT.TXT"));
      }
    }
}

// So that a break is acted on within a block, however long a line goes on: before every read of
// an input channel, that of the lines and that for the form alike.
TEST(ChannelTable, EveryBlockReadIsPrecededByABreakCheck) {
  SimulatedDos dos;
  // The 5,000 NULs are dropped, so the first ReadLine has to go through ten blocks of 512 bytes
  // before it can give "foo", whose line ends at byte 5,005. The x's after it leave blocks for
  // ReadOnForForm to read.
  dos.AddFile("C:\\IN.TXT", std::string(5000, '\0') + "foo\r\n" + std::string(3000, 'x'));
  LoggingDos log(dos);
  ChannelTable channels(log);
  int checks = 0;
  std::vector<int> readsAtCheck;
  // Each check notes how many reads had been made by then. Check number n must find n reads,
  // starting from 0: a read without a check would skip a number, and a second check before the
  // same read would repeat one.
  channels.CheckBreaksWith([&] { readsAtCheck.push_back(ReadCount(log)); });
  channels.OpenInput("C:\\IN.TXT", 1);
  ReadLine(channels, 1);
  channels.ReadOnForForm(1);
  checks = static_cast<int>(readsAtCheck.size());
  EXPECT_EQ(ReadCount(log), checks);
  for (int check = 0; check < checks; ++check) EXPECT_EQ(check, readsAtCheck[check]);
  channels.CloseAll();
}

TEST(ChannelTable, AskingAtEndBeforeEveryLineCostsNoExtraReads) {
  SimulatedDos dos;
  std::string file;
  for (int line = 0; line < 100; ++line) file += "line " + std::to_string(line) + "\r\n";
  dos.AddFile("C:\\IN.TXT", file);
  LoggingDos log(dos);
  ChannelTable channels(log);
  channels.OpenInput("C:\\IN.TXT", 1);
  int lines = 0;
  // AtEnd is asked twice on purpose. The second call must give the same answer without taking a
  // byte or fetching a block.
  while (!channels.AtEnd(1) && !channels.AtEnd(1)) {
    ReadLine(channels, 1);
    ++lines;
  }
  EXPECT_EQ(100, lines);
  // The blocks of the file, then the read that finds its end.
  EXPECT_EQ(static_cast<int>(file.size() + 511) / 512 + 1, ReadCount(log));
}

TEST(ChannelTable, TheEndOnceMetHoldsAndReadingPastItRaises62) {
  const std::string files[] = {"", "\x1A", "\x1A" "more\r\n", "a\r\n"};
  for (const auto& file : files) {
    SCOPED_TRACE(testing::PrintToString(file));
    SimulatedDos dos;
    dos.AddFile("C:\\IN.TXT", file);
    ChannelTable channels(dos);
    channels.OpenInput("C:\\IN.TXT", 1);
    // Only "a\r\n" has a line before its end; the other files are at their end from the start,
    // with nothing to read first.
    if (!file.empty() && file[0] == 'a') ReadLine(channels, 1);
    EXPECT_TRUE(channels.AtEnd(1));
    EXPECT_TRUE(channels.AtEnd(1));
    EXPECT_EQ(62, RaisedNumber([&] { ReadLine(channels, 1); }));
  }
}

TEST(ChannelTable, ALineHoldsAtMost32766Bytes) {
  const std::string longest(32766, 'a');
  // The limit counts the bytes kept, not those in the file. A NUL is dropped and costs nothing,
  // while an LF inside the line counts, as does a CR after it: 32,765 letters with "\n\r" make
  // 32,767 and raise 5.
  const struct {
    const char* name;
    std::string file;
    std::int16_t number;
  } rows[] = {
      {"32,766 bytes", longest + "\r\n", 0},
      {"32,766 bytes at the end of the file", longest, 0},
      {"32,766 bytes and a NUL, which is dropped", longest + '\0' + "\r\n", 0},
      {"32,767 bytes", longest + "a\r\n", 5},
      {"32,767 bytes with an LF inside", std::string(32765, 'a') + "\nb\r\n", 5},
      {"32,767 bytes with a CR after an LF", std::string(32765, 'a') + "\n\r", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\IN.TXT", row.file);
    ChannelTable channels(dos);
    channels.OpenInput("C:\\IN.TXT", 1);
    Text line;
    EXPECT_EQ(row.number, RaisedNumber([&] { line = ReadLine(channels, 1); }));
    if (row.number == 0) {
      EXPECT_EQ(longest, line.Str());
    }
  }
}

TEST(ChannelTable, OpenAndCreateAnswersBecomeTheirNumbers) {
  const DosStatus fileNotFound = DosStatus::Failure(DosCode::FileNotFound);
  const DosStatus accessDenied = DosStatus::Failure(DosCode::AccessDenied);
  // OpenInput makes one attempt, so its number depends on the open alone and the creation rows all
  // give 53. OpenOutput goes on to create the file when the open answers file not found, and to
  // nothing else. The same answer may then give another number: a sharing violation is 70 from the
  // open but 75 from the creation, and path not found is 76 from the one and 67 from the other.
  const struct {
    const char* name;
    DosStatus open;
    std::optional<DosStatus> create;
    std::int16_t input;
    std::int16_t output;
  } rows[] = {
      {"file not found", fileNotFound, std::nullopt, 53, 0},
      {"path not found", DosStatus::Failure(DosCode::PathNotFound), std::nullopt, 76, 76},
      {"too many open files", DosStatus::Failure(DosCode::TooManyOpenFiles), std::nullopt, 67, 67},
      {"sharing violation", DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation), std::nullopt,
       70, 70},
      {"lock violation", DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation), std::nullopt, 70, 70},
      {"access denied", accessDenied, std::nullopt, 75, 75},
      {"any other failure", DosStatus::Failure(DosCode::InvalidHandle), std::nullopt, 53, 67},
      {"creation: directory full", fileNotFound,
       DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry), 53, 67},
      {"creation: access denied", fileNotFound, accessDenied, 53, 75},
      {"creation: sharing violation", fileNotFound,
       DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation), 53, 75},
      {"creation: file not found", fileNotFound, fileNotFound, 53, 53},
      {"creation: path not found", fileNotFound, DosStatus::Failure(DosCode::PathNotFound), 53, 67},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    FaultyDos faults(dos);
    faults.Fail(DosCall::Open, "C:\\A.TXT", row.open);
    // Without an answer of its own the creation goes through to the simulated disk, which is why
    // the first row expects 0 for output.
    if (row.create) faults.Fail(DosCall::Create, "C:\\A.TXT", *row.create);
    ChannelTable channels(faults);
    EXPECT_EQ(row.input, RaisedNumber([&] { channels.OpenInput("C:\\A.TXT", 1); }));
    EXPECT_EQ(row.output, RaisedNumber([&] { channels.OpenOutput("C:\\A.TXT", 2); }));
    // A refused open leaves its channel free.
    EXPECT_EQ(row.output == 0 ? 1u : 0u, dos.OpenHandles());
    EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
  }
}

// The order of the conditions is DiskErrorNumber's (tests/errors); each open raises by it.
TEST(ChannelTable, ADeviceFailureInAnOpenRaisesTheDevicesNumber) {
  namespace C = DeviceCondition;
  const struct {
    std::uint16_t conditions;
    std::int16_t number;
  } rows[] = {
      {C::WriteFault | C::NotReady, 25},
      {C::CharacterDeviceNotReady | C::OtherFailure, 24},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.conditions);
    SimulatedDos dos;
    FaultyDos faults(dos);
    faults.Fail(DosCall::Open, "C:\\A.TXT", DosStatus::DeviceFailure(row.conditions));
    // File not found is what sends OpenOutput on to the creation, so that the device failure set
    // for it is reached on this name; on A.TXT the open itself meets the failure.
    faults.Fail(DosCall::Open, "C:\\NEW.TXT", DosStatus::Failure(DosCode::FileNotFound));
    faults.Fail(DosCall::Create, "C:\\NEW.TXT", DosStatus::DeviceFailure(row.conditions));
    ChannelTable channels(faults);
    EXPECT_EQ(row.number, RaisedNumber([&] { channels.OpenInput("C:\\A.TXT", 1); }));
    EXPECT_EQ(row.number, RaisedNumber([&] { channels.OpenOutput("C:\\A.TXT", 2); }));
    EXPECT_EQ(row.number, RaisedNumber([&] { channels.OpenOutput("C:\\NEW.TXT", 3); }));
  }
}

TEST(ChannelTable, OpeningForOutputKeepsAttributesAndEmptiesTheFileOnlyAtTheFirstFlush) {
  SimulatedDos dos;
  dos.AddFile("C:\\OLD.TXT", "old content\r\n", DosAttribute::Archive);
  dos.AddFile("C:\\RO.TXT", "kept\r\n", DosAttribute::ReadOnly);
  LoggingDos log(dos);
  ChannelTable channels(log);

  channels.OpenOutput("C:\\OLD.TXT", 2);
  channels.OpenOutput("C:\\NEW.TXT", 3);
  // The old bytes must still be there while the channel is open. The cut is a write of 0 bytes,
  // which in DOS sets the file's length to the current position, and it waits for the first flush;
  // here CloseAll brings that about although no line was written.
  EXPECT_EQ("old content\r\n", dos.FileBytes("C:\\OLD.TXT"));
  EXPECT_EQ(75, RaisedNumber([&] { channels.OpenOutput("C:\\RO.TXT", 4); }));
  channels.CloseAll();

  EXPECT_EQ("", dos.FileBytes("C:\\OLD.TXT"));
  EXPECT_EQ(DosAttribute::Archive, dos.Attributes("C:\\OLD.TXT"));
  EXPECT_EQ("", dos.FileBytes("C:\\NEW.TXT"));
  EXPECT_EQ(0, dos.Attributes("C:\\NEW.TXT"));
  EXPECT_EQ("kept\r\n", dos.FileBytes("C:\\RO.TXT"));
  // Each channel's only write is the cut.
  EXPECT_EQ((std::vector<int>{0, 0}), WriteCounts(log));
  EXPECT_EQ(0u, dos.OpenHandles());
}

TEST(ChannelTable, MisusedChannelsRaiseTheirNumbers) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\r\n");
  dos.AddFile("C:\\B.TXT", "b\r\n");
  ChannelTable channels(dos);
  // Channels 1 and 2 stay open through the whole table and channel 3 stays free. Later rows rely
  // on that, so each refused call must leave the channels as they were.
  channels.OpenInput("C:\\A.TXT", 1);
  channels.OpenOutput("C:\\OUT.TXT", 2);
  const struct {
    const char* name;
    std::function<void()> action;
    std::int16_t number;
  } rows[] = {
      {"OpenInput of an empty name", [&] { channels.OpenInput("", 3); }, 52},
      {"OpenOutput of an empty name", [&] { channels.OpenOutput("", 3); }, 52},
      {"OpenInput on channel 0", [&] { channels.OpenInput("C:\\B.TXT", 0); }, 52},
      {"OpenInput on channel 256", [&] { channels.OpenInput("C:\\B.TXT", 256); }, 52},
      {"OpenOutput on channel -1", [&] { channels.OpenOutput("C:\\C.TXT", -1); }, 52},
      {"OpenInput of a pattern with *", [&] { channels.OpenInput("C:\\*.TXT", 3); }, 64},
      {"OpenInput of a pattern with ?", [&] { channels.OpenInput("C:\\?.TXT", 3); }, 64},
      {"OpenOutput of a pattern with *", [&] { channels.OpenOutput("C:\\OUT.*", 3); }, 64},
      {"OpenOutput of a pattern with ?", [&] { channels.OpenOutput("C:\\OU?.TXT", 3); }, 64},
      {"a pattern is refused before the channel number", [&] { channels.OpenInput("C:\\*.TXT", 0); }, 64},
      {"OpenInput on a channel in use", [&] { channels.OpenInput("C:\\B.TXT", 1); }, 55},
      {"OpenOutput on a channel in use", [&] { channels.OpenOutput("C:\\C.TXT", 2); }, 55},
      {"OpenInput of a file open for output", [&] { channels.OpenInput("C:\\OUT.TXT", 3); }, 55},
      {"OpenOutput of a file open for input", [&] { channels.OpenOutput("C:\\A.TXT", 3); }, 55},
      {"OpenOutput of a file open for output", [&] { channels.OpenOutput("C:\\OUT.TXT", 3); }, 55},
      {"AtEnd on a free channel", [&] { channels.AtEnd(3); }, 52},
      {"AtEnd on channel 0", [&] { channels.AtEnd(0); }, 52},
      {"ReadLine on a free channel", [&] { ReadLine(channels, 3); }, 52},
      {"WriteLine on a free channel", [&] { channels.WriteLine(3, "x"); }, 52},
      {"WriteLine on channel 300", [&] { channels.WriteLine(300, "x"); }, 52},
      {"AtEnd on an output channel", [&] { channels.AtEnd(2); }, 54},
      {"WriteLine on an input channel", [&] { channels.WriteLine(1, "x"); }, 54},
      {"ReadLine on an output channel meets the end", [&] { ReadLine(channels, 2); }, 62},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.number, RaisedNumber(row.action));
  }
  // Just the two handles opened above the table: no refused open left one behind.
  EXPECT_EQ(2u, dos.OpenHandles());
}

TEST(ChannelTable, OneFileMayBeReadOnSeveralChannelsButNotWrittenWhileRead) {
  SimulatedDos dos;
  // With this current directory "a.txt" is C:\JEUX\A.TXT, so the names below can only be matched
  // once they are made full.
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddFile("C:\\JEUX\\A.TXT", "a\r\n");
  ChannelTable channels(dos);
  channels.OpenInput("a.txt", 1);
  EXPECT_EQ(0, RaisedNumber([&] { channels.OpenInput("C:\\JEUX\\A.TXT", 3); }));
  // Each channel keeps its own place in the file: reading the line on channel 3 does not take it
  // from channel 1.
  EXPECT_EQ("a", ReadLine(channels, 3).Str());
  EXPECT_EQ("a", ReadLine(channels, 1).Str());
  const char* sameFile[] = {"C:\\JEUX\\A.TXT", "c:\\jeux\\a.txt", "\\JEUX\\A.TXT", "..\\JEUX\\a.txt", ".\\A.TXT"};
  for (const char* name : sameFile) {
    SCOPED_TRACE(name);
    // Channel 2 is still free on each turn, so the 55 comes from the file being open and not from
    // the channel being in use.
    EXPECT_EQ(55, RaisedNumber([&] { channels.OpenOutput(name, 2); }));
  }
  EXPECT_TRUE(channels.IsOpenOn("C:\\JEUX\\A.TXT"));
  EXPECT_FALSE(channels.IsOpenOn("C:\\JEUX\\B.TXT"));
}

TEST(ChannelTable, AChannelClosedByCloseAllIsFree) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\r\n");
  ChannelTable channels(dos);
  channels.OpenInput("C:\\A.TXT", 1);
  channels.CloseAll();
  EXPECT_EQ(52, RaisedNumber([&] { channels.AtEnd(1); }));
  EXPECT_EQ(0u, dos.OpenHandles());
  EXPECT_FALSE(channels.IsOpenOn("C:\\A.TXT"));
  EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
  EXPECT_EQ(0, RaisedNumber([&] { channels.OpenInput("C:\\A.TXT", 1); }));
}

TEST(ChannelTable, OutputLeavesTheBufferInWholeBlocks) {
  // The leading 0 is the cut. The buffer holds 512 bytes and is flushed when a further byte comes;
  // a rest of 512 or more then goes out directly, a shorter one is buffered. For 1,023 bytes, 512
  // are flushed, 511 are buffered, the CR fills the buffer, the LF flushes it and is left for the
  // close: 512, 512, 1. After 10 bytes and CR LF, 500 of the 1,500 b's fill the buffer and the
  // other 1,000 go directly.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> writes;
  } rows[] = {
      {"short lines wait for the close", {"one", "two", "three"}, {0, 17}},
      {"a full buffer waits for a further byte", {std::string(510, 'a')}, {0, 512}},
      {"the byte after a full buffer flushes it", {std::string(510, 'a'), "b"}, {0, 512, 3}},
      {"a line of 1,000 bytes", {std::string(1000, 'a')}, {0, 512, 490}},
      {"a long rest is written directly", {std::string(2000, 'a')}, {0, 512, 1488, 2}},
      {"a rest of exactly 512 bytes is written directly", {std::string(1024, 'a')}, {0, 512, 512, 2}},
      {"a rest of 511 bytes is buffered, its CR LF split by a flush", {std::string(1023, 'a')},
       {0, 512, 512, 1}},
      {"a direct write after a partly filled buffer", {std::string(10, 'a'), std::string(1500, 'b')},
       {0, 512, 1000, 2}},
      {"the longest text", {std::string(32767, 'a')}, {0, 512, 32255, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    LoggingDos log(dos);
    ChannelTable channels(log);
    channels.OpenOutput("C:\\OUT.TXT", 2);
    std::string expected;
    for (const auto& line : row.lines) {
      channels.WriteLine(2, Text(line));
      expected += line + "\r\n";
    }
    channels.CloseAll();
    EXPECT_EQ(row.writes, WriteCounts(log));
    EXPECT_EQ(expected, dos.FileBytes("C:\\OUT.TXT"));
  }
}

TEST(ChannelTable, AShortWriteFreesTheChannelAndKeepsTheAcceptedBytes) {
  // The line of 1,000 bytes first sends out 512. With room for 100 that write already falls short,
  // inside WriteLine. With room for 700 it fits, and the 490 bytes left, CR LF included, meet the
  // remaining 188 at the close.
  const struct {
    const char* name;
    std::size_t room;
    bool failsInWriteLine;
  } rows[] = {
      {"while the line is put", 100, true},
      {"at the last flush", 700, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a\r\n");
    dos.DiskFullAfter(row.room);
    ChannelTable channels(dos);
    channels.OpenOutput("C:\\OUT.TXT", 2);
    channels.OpenInput("C:\\A.TXT", 3);
    const Text line(std::string(1000, 'x'));
    EXPECT_EQ(row.failsInWriteLine ? 61 : 0, RaisedNumber([&] { channels.WriteLine(2, line); }));
    if (!row.failsInWriteLine) {
      EXPECT_EQ(61, RaisedNumber([&] { channels.CloseAll(); }));
    }
    EXPECT_EQ(std::string(row.room, 'x'), dos.FileBytes("C:\\OUT.TXT"));
    // 52 is the number of a free channel: the failure itself has freed it, with no further call
    // needed. CloseAll then has no bytes left to write and raises nothing.
    EXPECT_EQ(52, RaisedNumber([&] { channels.WriteLine(2, "y"); }));
    EXPECT_FALSE(channels.IsOpenOn("C:\\OUT.TXT"));
    EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
    EXPECT_EQ(0u, dos.OpenHandles());
  }
}

TEST(ChannelTable, AFullDiskThatTheHostMeetsLateRaises61) {
  const struct {
    const char* name;
    DosCall failing;
    std::string kept;
  } rows[] = {
      {"told by a write", DosCall::Write, "old"},
      {"told by the close", DosCall::Close, "line\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimulatedDos dos;
    dos.AddFile("C:\\OUT.TXT", "old");
    FaultyDos faults(dos);
    ChannelTable channels(faults);
    channels.OpenOutput("C:\\OUT.TXT", 2);
    channels.WriteLine(2, "line");
    // The failure is set after the open and the line, so it is met inside CloseAll. If writes
    // fail, the cut fails with them and "old" stays; if the close fails, the line has already
    // reached the file.
    faults.Fail(row.failing, DosStatus::Failure(DosCode::DiskFull));
    EXPECT_EQ(61, RaisedNumber([&] { channels.CloseAll(); }));
    EXPECT_FALSE(channels.IsOpenOn("C:\\OUT.TXT"));
    EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
    EXPECT_EQ(0u, dos.OpenHandles());
    EXPECT_EQ(row.kept, dos.FileBytes("C:\\OUT.TXT"));
  }
}

TEST(ChannelTable, ARefusedWriteInsideCloseAllFreesThatChannelAndLeavesTheRestOpen) {
  const struct {
    DosStatus answer;
    std::int16_t number;
  } rows[] = {
      {DosStatus::Failure(DosCode::AccessDenied), 75},
      {DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation), 70},
      {DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation), 70},
      {DosStatus::DeviceFailure(DeviceCondition::WriteFault | DeviceCondition::NotReady), 25},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a\r\n");
    dos.AddFile("C:\\B.TXT", "b\r\n");
    FaultyDos faults(dos);
    ChannelTable channels(faults);
    // The output channel lies between two inputs to show the order of CloseAll: channel 1 is
    // closed, channel 2 raises at its flush and is freed, and channel 3 is not reached. It can
    // still be read, and a second CloseAll closes it without a write.
    channels.OpenInput("C:\\A.TXT", 1);
    channels.OpenOutput("C:\\OUT.TXT", 2);
    channels.OpenInput("C:\\B.TXT", 3);
    channels.WriteLine(2, "line");
    faults.Fail(DosCall::Write, row.answer);
    EXPECT_EQ(row.number, RaisedNumber([&] { channels.CloseAll(); }));
    EXPECT_FALSE(channels.IsOpenOn("C:\\A.TXT"));
    EXPECT_FALSE(channels.IsOpenOn("C:\\OUT.TXT"));
    EXPECT_EQ("b", ReadLine(channels, 3).Str());
    EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
    EXPECT_EQ(0u, dos.OpenHandles());
  }
}

TEST(ChannelTable, ARefusedWriteWhileALineIsPutRaisesItsNumber) {
  SimulatedDos dos;
  FaultyDos faults(dos);
  faults.Fail(DosCall::Write, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation));
  ChannelTable channels(faults);
  // The refusal is already in force here and the open still succeeds, since opening writes
  // nothing. The 600 bytes are more than the buffer's 512, so the flush comes while the line is
  // put and not at the close.
  channels.OpenOutput("C:\\OUT.TXT", 2);
  EXPECT_EQ(70, RaisedNumber([&] { channels.WriteLine(2, Text(std::string(600, 'x'))); }));
}

TEST(ChannelTable, RefusedReadsRaiseTheirNumbers) {
  const struct {
    DosStatus answer;
    std::int16_t number;
  } rows[] = {
      {DosStatus::Failure(DosCode::AccessDenied), 75},
      {DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation), 70},
      {DosStatus::Failure(DosCode::InvalidHandle), 75},
      {DosStatus::DeviceFailure(DeviceCondition::UnknownMedium), 72},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a\r\n");
    FaultyDos faults(dos);
    faults.Fail(DosCall::Read, row.answer);
    ChannelTable channels(faults);
    channels.OpenInput("C:\\A.TXT", 1);
    EXPECT_EQ(row.number, RaisedNumber([&] { channels.AtEnd(1); }));
    // A refused read is not taken for the end of the file: the channel stays open and ReadLine
    // tries again, which gives the same number and not 62.
    EXPECT_EQ(row.number, RaisedNumber([&] { ReadLine(channels, 1); }));
  }
}

TEST(ChannelTable, AFailedCloseFreesItsChannelFirst) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\r\n");
  FaultyDos faults(dos);
  ChannelTable channels(faults);
  channels.OpenInput("C:\\A.TXT", 1);
  channels.OpenOutput("C:\\OUT.TXT", 2);
  channels.WriteLine(2, "line");
  // The failure stays in force for later closes. The first CloseAll raises at channel 1, the
  // second writes the line of channel 2 and raises at its close, and the third finds no channel
  // open. Were a channel freed only after a good close, the calls would go on raising 57.
  faults.Fail(DosCall::Close, DosStatus::DeviceFailure(DeviceCondition::OtherFailure));
  EXPECT_EQ(57, RaisedNumber([&] { channels.CloseAll(); }));
  EXPECT_FALSE(channels.IsOpenOn("C:\\A.TXT"));
  // The output channel was not visited yet; the end of the program closes it.
  EXPECT_TRUE(channels.IsOpenOn("C:\\OUT.TXT"));
  EXPECT_EQ(57, RaisedNumber([&] { channels.CloseAll(); }));
  EXPECT_EQ("line\r\n", dos.FileBytes("C:\\OUT.TXT"));
  EXPECT_EQ(0, RaisedNumber([&] { channels.CloseAll(); }));
  EXPECT_EQ(0u, dos.OpenHandles());
}

}  // namespace
}  // namespace orvandl
