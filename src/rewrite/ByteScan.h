// Finding the next byte of interest in a block, sixteen bytes at a time where the processor can,
// 32 where it has AVX2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvandl {

// The index of the first NUL, LF, CR or 1Ah among count bytes, or count when there is none: the
// bytes at which the line rules must decide something. high tells whether a byte before it is 80h
// or more.
std::size_t FindLineByte(const std::uint8_t* bytes, std::size_t count, bool& high);

// The length of the longest start of count bytes that is made of whole lines, each ended by CR LF
// and holding no NUL, LF, CR or 1Ah of its own; high as for FindLineByte.
std::size_t PlainLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high);

// The same for lines each ended by LF alone, holding no NUL, LF, CR or 1Ah of their own.
std::size_t PlainUnixLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high);

// Up to three byte values, looked for together; a set of fewer repeats one of them.
struct ByteSet {
  std::array<std::uint8_t, 3> Values{};
  bool Empty = true;

  friend bool operator==(const ByteSet&, const ByteSet&) = default;
};

// The first of starts positions at which the byte is in first and the byte distance further on
// is in last, or starts when there is none: where an occurrence of a text can begin. slack is the
// number of bytes after bytes[starts - 1 + distance] that may be read as well; with 15 or more the
// last few positions are looked at sixteen at a time too.
std::size_t FindPair(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                     const ByteSet& last, std::size_t slack);

// Where an occurrence of a text can begin: a byte of First, and Distance bytes further on one of Last.
struct PairSpec {
  ByteSet First;
  ByteSet Last;
  std::size_t Distance = 0;

  friend bool operator==(const PairSpec&, const PairSpec&) = default;
};

// The vectors a scan works in: the widest the processor has (32 bytes with AVX2), or sixteen bytes,
// the fallback, which the tests run on every processor.
enum class VectorWidth : std::uint8_t { Widest, Sixteen };

// Where occurrences of a pair may begin in plain lines, as one scan found them: their positions in
// order, up to Capacity of them, and the first position not looked at. A position before it that
// is not listed begins none.
struct PairPlaces {
  static constexpr std::size_t Capacity = 64;
  std::array<std::uint16_t, Capacity> At{};
  std::size_t Count = 0;
  std::size_t LookedUpTo = 0;
};

// The plain lines from the start of count bytes (at most 65,536) and the places where a pair
// begins in them, in one pass: the length as PlainLinesLength (or PlainUnixLinesLength for
// unixLines) gives it, high as they tell it. Every byte up to PlainScanSlack past count may be read.
std::size_t PlainLinesWithPairs(const std::uint8_t* bytes, std::size_t count, bool unixLines, const PairSpec& pair,
                                PairPlaces& places, bool& high, VectorWidth width = VectorWidth::Widest);
constexpr std::size_t PlainScanSlack = 32;

}  // namespace orvandl
