// The scans of plain lines and pairs against the scans they stand for and against a plain
// reference written byte by byte, in both widths.
#include "ByteScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvandl {
namespace {

bool InSet(std::uint8_t byte, const ByteSet& set) {
  return !set.Empty && (byte == set.Values[0] || byte == set.Values[1] || byte == set.Values[2]);
}

// Bytes of a few kinds, so that line ends, breaks, near pairs and pairs all come often, with what
// a buffer may hold past them.
std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t count) {
  static const std::uint8_t kinds[] = {'a', 'b', 'f', 'F', 'o', 'O', 0xA7, 'x', ' ', 0x82, '\r', '\n', 0x00, 0x1A};
  std::vector<std::uint8_t> bytes(count + PlainScanSlack);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const unsigned kind = random() % 40;
    if (kind < 4) {
      bytes[at] = '\r';
      if (at + 1 < bytes.size()) bytes[++at] = '\n';
    } else {
      bytes[at] = kinds[kind < 30 ? kind % 8 : kind % std::size(kinds)];
    }
  }
  return bytes;
}

// The plain reference: the lines as the line rules read them, one byte at a time.
struct PlainReference {
  std::size_t Length = 0;
  bool High = false;
};
PlainReference ReferenceLines(const std::vector<std::uint8_t>& bytes, std::size_t count, bool unixLines) {
  PlainReference reference;
  for (std::size_t at = 0; at < count; ++at) {
    const std::uint8_t byte = bytes[at];
    if (byte == 0x00 || byte == 0x1A || byte == (unixLines ? 0x0D : 0x0A)) break;
    if (unixLines && byte == 0x0A) {
      reference.Length = at + 1;
    } else if (!unixLines && byte == 0x0D) {
      if (at + 1 >= count || bytes[at + 1] != 0x0A) break;
      reference.Length = ++at + 1;
    }
  }
  for (std::size_t at = 0; at < reference.Length; ++at) reference.High = reference.High || bytes[at] >= 0x80;
  return reference;
}

// The bytes at which the line rules decide something, as the table below puts them in lines.
enum class LineByte { LoneCr, LoneLf, Nul, EndOfText, CrLfSplit };

// Lines up to the byte before the one at at that decides, where there is room for one; that byte
// is an x or the split's CR, and an x follows the one that decides; then lines that hold a byte
// of 80h or more, to 160 bytes, and the slack a scan may read.
std::vector<std::uint8_t> LinesAround(LineByte kind, std::size_t at, const std::string& end) {
  const std::string filler = "fox fox o";
  const std::size_t before = at > 0 ? at - 1 : 0;
  std::string text;
  while (text.size() < before) text += filler[text.size() % filler.size()];
  if (before >= end.size()) text.replace(before - end.size(), end.size(), end);
  if (at > 0) text += kind == LineByte::CrLfSplit ? '\r' : 'x';
  const char decides[] = {'\r', '\n', '\0', '\x1A', '\n'};
  text += decides[static_cast<int>(kind)];
  text += 'x' + end;
  while (text.size() < 160) text += "fo \x82" + end;
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(text.size() + PlainScanSlack);
  return bytes;
}

// Each byte that decides something at the lanes on either side of a block's edges (16 and 32
// bytes), in the first block and in a later one: every scan gives what the plain reference gives.
TEST(PlainLinesWithPairs, ALineByteAtEachEdgeOfABlockGivesWhatThePlainReferenceGives) {
  const struct { LineByte kind; const char* name; } kinds[] = {
      {LineByte::LoneCr, "a lone CR"}, {LineByte::LoneLf, "a lone LF"}, {LineByte::Nul, "a NUL"},
      {LineByte::EndOfText, "a 1Ah"},  {LineByte::CrLfSplit, "CR and LF split across lanes"}};
  const PairSpec pair{{{'F', 'f', 'f'}, false}, {{'O', 'o', 'o'}, false}, 1};
  for (const bool unixLines : {false, true})
    for (const std::size_t block : {0, 64})
      for (const std::size_t lane : {0, 1, 14, 15, 16, 17, 31, 32})
        for (const auto& kind : kinds) {
          if (kind.kind == LineByte::CrLfSplit && block + lane == 0) continue;
          SCOPED_TRACE(testing::Message() << kind.name << " at lane " << lane << " of block " << block << ", "
                                          << (unixLines ? "Unix" : "DOS") << " lines");
          const std::vector<std::uint8_t> bytes = LinesAround(kind.kind, block + lane, unixLines ? "\n" : "\r\n");
          const std::size_t count = bytes.size() - PlainScanSlack;
          const PlainReference reference = ReferenceLines(bytes, count, unixLines);
          bool high = false;
          EXPECT_EQ(reference.Length, unixLines ? PlainUnixLinesLength(bytes.data(), count, high)
                                                : PlainLinesLength(bytes.data(), count, high));
          EXPECT_EQ(reference.High, high);
          for (const VectorWidth width : {VectorWidth::Widest, VectorWidth::Sixteen}) {
            SCOPED_TRACE(width == VectorWidth::Widest ? "the widest vectors" : "vectors of sixteen");
            PairPlaces places;
            EXPECT_EQ(reference.Length, PlainLinesWithPairs(bytes.data(), count, unixLines, pair, places, high, width));
            EXPECT_EQ(reference.High, high);
            EXPECT_LE(places.LookedUpTo, reference.Length);
            std::vector<std::size_t> expected;
            for (std::size_t at = 0; at < places.LookedUpTo; ++at)
              if (InSet(bytes[at], pair.First) && InSet(bytes[at + 1], pair.Last)) expected.push_back(at);
            EXPECT_EQ(expected, std::vector<std::size_t>(places.At.begin(), places.At.begin() + places.Count));
          }
        }
}

// Every pair before the scan's reach is listed, in order, up to the list's capacity, and only pairs.
TEST(PlainLinesWithPairs, GivesTheLinesOfTheLineScanAndEveryPairItLookedAt) {
  std::mt19937 random(1985);
  const ByteSet fCases{{'F', 'f', 'f'}, false}, oCases{{'O', 'o', 0xA7}, false}, blank{{' ', ' ', ' '}, false};
  const PairSpec pairs[] = {{fCases, oCases, 2}, {oCases, fCases, 0}, {blank, oCases, 1}, {fCases, fCases, 40}};
  for (int round = 0; round < 4000; ++round) {
    const std::size_t count = random() % (round % 10 ? 200 : 2000);
    const std::vector<std::uint8_t> bytes = RandomBytes(random, count);
    const PairSpec& pair = pairs[round % std::size(pairs)];
    const bool unixLines = round % 3 == 0;
    bool expectedHigh = false;
    const std::size_t expected = unixLines ? PlainUnixLinesLength(bytes.data(), count, expectedHigh)
                                           : PlainLinesLength(bytes.data(), count, expectedHigh);
    const auto isPair = [&](std::size_t at) {
      return at + pair.Distance < bytes.size() && InSet(bytes[at], pair.First) && InSet(bytes[at + pair.Distance], pair.Last);
    };
    for (const VectorWidth width : {VectorWidth::Widest, VectorWidth::Sixteen}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", count " << count << ", width "
                                      << (width == VectorWidth::Widest ? "widest" : "sixteen"));
      PairPlaces places;
      bool high = false;
      ASSERT_EQ(expected, PlainLinesWithPairs(bytes.data(), count, unixLines, pair, places, high, width));
      ASSERT_EQ(expectedHigh, high);
      ASSERT_LE(places.LookedUpTo, expected);
      std::vector<std::size_t> listed(places.At.begin(), places.At.begin() + static_cast<long>(places.Count));
      std::vector<std::size_t> reference;
      for (std::size_t at = 0; at < places.LookedUpTo; ++at)
        if (isPair(at)) reference.push_back(at);
      ASSERT_EQ(reference, listed);
    }
  }
}

// In long plain lines the scan reaches almost to their end, and a list that fills up says where
// it stopped.
TEST(PlainLinesWithPairs, ListsThePairsOfLongPlainLinesUpToItsCapacity) {
  for (const VectorWidth width : {VectorWidth::Widest, VectorWidth::Sixteen}) {
    for (const std::size_t pairCount : {std::size_t{1}, PairPlaces::Capacity, PairPlaces::Capacity + 5}) {
      SCOPED_TRACE(pairCount);
      std::vector<std::uint8_t> bytes;
      for (std::size_t line = 0; line < 200; ++line) {
        const char* text = line < pairCount ? "ab fxO cd\r\n" : "ab cdefgh\r\n";
        bytes.insert(bytes.end(), text, text + 11);
      }
      const std::size_t count = bytes.size();
      bytes.resize(count + PlainScanSlack);
      PairPlaces places;
      bool high = false;
      const PairSpec pair{{{'F', 'f', 'f'}, false}, {{'O', 'o', 'o'}, false}, 2};
      EXPECT_EQ(count, PlainLinesWithPairs(bytes.data(), count, false, pair, places, high, width));
      EXPECT_EQ(std::min(pairCount, PairPlaces::Capacity), places.Count);
      EXPECT_EQ(3u, places.At[0]);
      if (pairCount > PairPlaces::Capacity) EXPECT_EQ(3 + 11 * PairPlaces::Capacity, places.LookedUpTo);
      else EXPECT_GT(places.LookedUpTo, count - 64);
    }
  }
}

}  // namespace
}  // namespace orvandl
