// The strict check of UTF-8 that a file's form makes of its bytes, in vectors where the processor
// has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ByteScan.h"

namespace orvandl {

// Where the check stands after the bytes given so far: no byte has ruled UTF-8 out (Valid), and
// the continuation bytes that the sequence under way still owes, with the range of the next.
struct Utf8Progress {
  bool Valid = true;
  std::uint8_t Owed = 0;
  std::uint8_t NextLow = 0x80;
  std::uint8_t NextHigh = 0xBF;

  friend bool operator==(const Utf8Progress&, const Utf8Progress&) = default;
};

// The next count bytes checked: no overlong forms, no surrogates, nothing above U+10FFFF, no
// continuation byte without its lead. A sequence may go on past them into the bytes given next;
// whether it is cut there is the caller's to tell. Once not Valid, nothing more is looked at.
// The progress is the same in either width, and the same as a check byte by byte gives.
void CheckUtf8(const std::uint8_t* bytes, std::size_t count, Utf8Progress& progress,
               VectorWidth width = VectorWidth::Widest);

}  // namespace orvandl
