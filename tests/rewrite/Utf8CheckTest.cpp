// The check of UTF-8 in both widths against a check written byte by byte: every short run of the
// bytes at the edges of the rules, at every place in the vectors, and random text given in pieces.
#include "Utf8Check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvandl {
namespace {

// The plain reference, one byte at a time from the rules: a lead's length and the range of the
// byte after it, then continuation bytes.
void ReferenceCheck(const std::string& bytes, Utf8Progress& progress) {
  for (const char signedByte : bytes) {
    if (!progress.Valid) break;
    const auto byte = static_cast<std::uint8_t>(signedByte);
    if (progress.Owed > 0) {
      progress.Valid = byte >= progress.NextLow && byte <= progress.NextHigh;
      --progress.Owed;
      progress.NextLow = 0x80;
      progress.NextHigh = 0xBF;
    } else if (byte >= 0x80) {
      const struct { std::uint8_t From, To, Owed, Low, High; } leads[] = {
          {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
          {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
          {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F}};
      progress.Valid = false;
      for (const auto& lead : leads)
        if (byte >= lead.From && byte <= lead.To) progress = {true, lead.Owed, lead.Low, lead.High};
    }
  }
  if (!progress.Valid) progress = Utf8Progress{.Valid = false};
}

constexpr VectorWidth Widths[] = {VectorWidth::Widest, VectorWidth::Sixteen};

// The bytes given to the check in pieces that end at each of splits, with what each piece leaves.
Utf8Progress InPieces(const std::string& bytes, const std::vector<std::size_t>& splits, VectorWidth width) {
  Utf8Progress progress;
  std::size_t from = 0;
  for (std::size_t to : splits) {
    CheckUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, to - from, progress, width);
    from = to;
  }
  CheckUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, bytes.size() - from, progress, width);
  return progress;
}

// Every run of four of the bytes where a rule changes, among ASCII before and after it, so that it
// falls at every place in a vector of either width: in the middle, across two vectors, cut by the
// end of the whole vectors or by the end of the bytes given, and continued in the next bytes.
TEST(CheckUtf8, EveryRunOfEdgeBytesAtEveryPlaceInTheVectors) {
  const std::uint8_t edges[] = {'a', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
  constexpr std::size_t Count = std::size(edges);
  std::size_t run = 0;
  for (std::size_t first = 0; first < Count; ++first)
    for (std::size_t second = 0; second < Count; ++second)
      for (std::size_t third = 0; third < Count; ++third)
        for (std::size_t fourth = 0; fourth < Count; ++fourth, ++run) {
          const std::size_t place = run % 70;
          std::string bytes(place, 'x');
          for (const std::size_t edge : {first, second, third, fourth}) bytes += static_cast<char>(edges[edge]);
          // Up to two vectors of 32 past it, or none: the run also ends the bytes given.
          bytes.append(run / 70 % 3 * 31, 'y');
          Utf8Progress expected;
          ReferenceCheck(bytes, expected);
          // Cut at one byte of the run, after it, or not at all.
          const std::size_t cut = place + run / 210 % 5;
          for (const VectorWidth width : Widths) {
            const Utf8Progress whole = InPieces(bytes, {}, width);
            const Utf8Progress cutOnce = InPieces(bytes, {std::min(cut, bytes.size())}, width);
            if (whole != expected || cutOnce != expected) {
              ADD_FAILURE() << "run " << std::hex << int(edges[first]) << ' ' << int(edges[second]) << ' '
                            << int(edges[third]) << ' ' << int(edges[fourth]) << std::dec << " at " << place
                            << " of " << bytes.size() << ", cut at " << cut << ", width "
                            << (width == VectorWidth::Widest ? "widest" : "sixteen");
              return;
            }
          }
        }
}

// Text of words in ASCII and in UTF-8 of every length, with a fault now and then, given in pieces
// of every size: what is owed is carried from piece to piece.
TEST(CheckUtf8, RandomTextInPiecesAsTheReferenceSees) {
  const std::vector<std::string> pieces = {
      "caf",          " ",   "\xC3\xA9",         "\xE2\x80\x99",     "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      "\xE0\xA0\x80", "\r\n", "\xED\x9F\xBF",    "\xEF\xBF\xBF",     "\xC2\x80",         "abcdefghijklmnop"};
  const std::vector<std::string> faults = {"\x80", "\xC3", "\xC0\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80", "\xF5\x80", "\xE2\x80", "\xFF"};
  std::mt19937 random(19);
  for (int file = 0; file < 3000; ++file) {
    std::string bytes;
    const std::size_t size = random() % (file % 8 == 0 ? 20000 : 600);
    while (bytes.size() < size) bytes += pieces[random() % pieces.size()];
    // A fault in one file of two, anywhere, the end included.
    if (file % 2 == 0) bytes.insert(random() % (bytes.size() + 1), faults[random() % faults.size()]);
    std::vector<std::size_t> splits;
    for (std::size_t at = random() % 300; at < bytes.size(); at += 1 + random() % 300) splits.push_back(at);
    SCOPED_TRACE(testing::Message() << "file " << file << ", " << bytes.size() << " bytes");
    Utf8Progress expected;
    ReferenceCheck(bytes, expected);
    for (const VectorWidth width : Widths) {
      ASSERT_EQ(expected, InPieces(bytes, {}, width));
      ASSERT_EQ(expected, InPieces(bytes, splits, width));
    }
  }
}

}  // namespace
}  // namespace orvandl
