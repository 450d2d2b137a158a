// The one-pass scan of plain lines and pairs against the scans it stands for, in both widths.
#include "ByteScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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
