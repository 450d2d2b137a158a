// Finding the next byte of interest in a block, sixteen bytes at a time where the processor can.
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
};

// The first of starts positions at which the byte is in first and the byte distance further on
// is in last, or starts when there is none: where an occurrence of a text can begin. slack is the
// number of bytes after bytes[starts - 1 + distance] that may be read as well; with 15 or more the
// last few positions are looked at sixteen at a time too.
std::size_t FindPair(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                     const ByteSet& last, std::size_t slack);

}  // namespace orvandl
