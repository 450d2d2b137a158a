// The scans of the line reader and the search, with SSE2 on x86-64 and a plain loop elsewhere.
#include "ByteScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvandl {

namespace {

bool IsLineByte(std::uint8_t byte) { return byte == 0x00 || byte == 0x0A || byte == 0x0D || byte == 0x1A; }

bool InSet(std::uint8_t byte, const ByteSet& set) {
  return byte == set.Values[0] || byte == set.Values[1] || byte == set.Values[2];
}

// Every byte before end belongs to whole plain lines but for the line that end interrupts: the
// lines end at the last LF.
std::size_t LinesBefore(const std::uint8_t* bytes, std::size_t end) {
  while (end > 0 && bytes[end - 1] != 0x0A) --end;
  return end;
}

// Whether one of count bytes is 80h or more.
bool AnyHigh(const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= count; at += 16)
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))) != 0) return true;
#endif
  for (; at < count; ++at)
    if (bytes[at] >= 0x80) return true;
  return false;
}

}  // namespace

std::size_t FindLineByte(const std::uint8_t* bytes, std::size_t count, bool& high) {
  std::size_t at = 0;
  unsigned highs = 0;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i endOfText = _mm_set1_epi8(0x1A);
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, lf)),
                                      _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, endOfText)));
    const unsigned blockHighs = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      const unsigned found = static_cast<unsigned>(__builtin_ctz(mask));
      high = (highs | (blockHighs & ((1u << found) - 1))) != 0;
      return at + found;
    }
    highs |= blockHighs;
  }
#endif
  for (; at < count; ++at) {
    if (IsLineByte(bytes[at])) break;
    highs |= bytes[at] & 0x80u;
  }
  high = highs != 0;
  return at;
}

#if defined(__SSE2__)
namespace {

// The bytes of sixteen that break plain lines, with the sixteenth before them: NUL, 1Ah, and an LF
// without a CR before it or a CR without an LF after it, which is a byte after a CR that is not
// an LF. Also the block, whose sign bits tell the bytes of 80h or more.
struct PlainBlock {
  __m128i Breaks;
  __m128i Bytes;
};

PlainBlock PlainBreaks(const std::uint8_t* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - 1));
  const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()),
                                     _mm_cmpeq_epi8(block, _mm_set1_epi8(0x1A)));
  return {_mm_or_si128(stops, _mm_xor_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x0A)),
                                            _mm_cmpeq_epi8(before, _mm_set1_epi8(0x0D)))),
          block};
}

// The same for the first sixteen, after no CR.
unsigned FirstPlainBreaks(const std::uint8_t* bytes, unsigned& highs) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x0D))));
  const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x0A))));
  const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x1A)))));
  highs = static_cast<unsigned>(_mm_movemask_epi8(block));
  return stops | (lfs ^ ((crs << 1) & 0xFFFFu));
}

}  // namespace
#endif

std::size_t PlainLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high) {
  std::size_t at = 0;
  unsigned highs = 0;
  // The lines end at the last LF before the first byte that breaks them.
  const auto linesBefore = [&](std::size_t end) {
    const std::size_t length = LinesBefore(bytes, end);
    high = highs != 0 && AnyHigh(bytes, length);
    return length;
  };
  // The byte before was a CR, so this one must be its LF.
  bool afterCr = false;
#if defined(__SSE2__)
  if (count >= 16) {
    if (const unsigned wrong = FirstPlainBreaks(bytes, highs))
      return linesBefore(static_cast<std::size_t>(__builtin_ctz(wrong)));
    __m128i highSeen = _mm_setzero_si128();
    // Four blocks to a turn, with one look at what they found; the block that breaks the lines is
    // then looked for one at a time.
    for (at = 16; at + 64 <= count; at += 64) {
      const auto [wrong0, block0] = PlainBreaks(bytes + at);
      const auto [wrong1, block1] = PlainBreaks(bytes + at + 16);
      const auto [wrong2, block2] = PlainBreaks(bytes + at + 32);
      const auto [wrong3, block3] = PlainBreaks(bytes + at + 48);
      highSeen = _mm_or_si128(highSeen, _mm_or_si128(_mm_or_si128(block0, block1), _mm_or_si128(block2, block3)));
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(wrong0, wrong1), _mm_or_si128(wrong2, wrong3))) != 0) break;
    }
    for (; at + 16 <= count; at += 16) {
      const auto [wrong, block] = PlainBreaks(bytes + at);
      highSeen = _mm_or_si128(highSeen, block);
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(wrong))) {
        highs |= static_cast<unsigned>(_mm_movemask_epi8(highSeen));
        return linesBefore(at + static_cast<std::size_t>(__builtin_ctz(mask)));
      }
    }
    highs |= static_cast<unsigned>(_mm_movemask_epi8(highSeen));
    afterCr = bytes[at - 1] == 0x0D;
  }
#endif
  for (; at < count; ++at) {
    const std::uint8_t byte = bytes[at];
    if (afterCr ? byte != 0x0A : byte != 0x0D && IsLineByte(byte)) break;
    afterCr = byte == 0x0D;
    highs |= byte & 0x80u;
  }
  return linesBefore(at);
}

std::size_t PlainUnixLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high) {
  std::size_t at = 0;
  unsigned highs = 0;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i endOfText = _mm_set1_epi8(0x1A);
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(block, nul), _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, endOfText)))));
    highs |= static_cast<unsigned>(_mm_movemask_epi8(block));
    if (stops) {
      const std::size_t length = LinesBefore(bytes, at + static_cast<std::size_t>(__builtin_ctz(stops)));
      high = highs != 0 && AnyHigh(bytes, length);
      return length;
    }
  }
#endif
  for (; at < count; ++at) {
    const std::uint8_t byte = bytes[at];
    if (byte != 0x0A && IsLineByte(byte)) break;
    highs |= byte & 0x80u;
  }
  const std::size_t length = LinesBefore(bytes, at);
  high = highs != 0 && AnyHigh(bytes, length);
  return length;
}

#if defined(__SSE2__)
namespace {

// How a set is looked for: as a letter's two cases, one compare after setting the case bit, or
// value by value; and with or without a third value.
enum class SetShape : std::uint8_t { Cases, CasesAndOne, Two, Three };

bool IsLetterPair(std::uint8_t one, std::uint8_t other) {
  const std::uint8_t lower = static_cast<std::uint8_t>(one | 0x20);
  return lower >= 'a' && lower <= 'z' && (one ^ other) == 0x20;
}

// The values ordered so that a letter's two cases come first.
SetShape ShapeOf(ByteSet& set) {
  auto& values = set.Values;
  const bool three = values[2] != values[0] && values[2] != values[1];
  if (three && IsLetterPair(values[1], values[2])) std::swap(values[0], values[2]);
  if (three && IsLetterPair(values[0], values[2])) std::swap(values[1], values[2]);
  if (IsLetterPair(values[0], values[1])) return three ? SetShape::CasesAndOne : SetShape::Cases;
  return three ? SetShape::Three : SetShape::Two;
}

template <SetShape Shape>
struct Lanes {
  __m128i Values[3];
  explicit Lanes(const ByteSet& set) {
    for (int value = 0; value < 3; ++value) Values[value] = _mm_set1_epi8(static_cast<char>(set.Values[value]));
    if constexpr (Shape == SetShape::Cases || Shape == SetShape::CasesAndOne)
      Values[0] = _mm_set1_epi8(static_cast<char>(set.Values[0] | 0x20));
  }
  __m128i Hits(__m128i block) const {
    __m128i hits;
    if constexpr (Shape == SetShape::Cases || Shape == SetShape::CasesAndOne)
      hits = _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x20)), Values[0]);
    else
      hits = _mm_or_si128(_mm_cmpeq_epi8(block, Values[0]), _mm_cmpeq_epi8(block, Values[1]));
    if constexpr (Shape == SetShape::CasesAndOne || Shape == SetShape::Three)
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, Values[2]));
    return hits;
  }
};

template <SetShape FirstShape, SetShape LastShape>
std::size_t FindPairIn(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                       const ByteSet& last, std::size_t slack) {
  const Lanes<FirstShape> firstLanes(first);
  const Lanes<LastShape> lastLanes(last);
  const auto mask = [&](std::size_t at) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + distance));
    return _mm_movemask_epi8(_mm_and_si128(firstLanes.Hits(heads), lastLanes.Hits(tails)));
  };
  std::size_t at = 0;
  for (; at + 16 <= starts; at += 16)
    if (const int found = mask(at)) return at + static_cast<std::size_t>(__builtin_ctz(found));
  if (at < starts && slack >= 15) {
    const int found = mask(at) & ((1 << (starts - at)) - 1);
    return found ? at + static_cast<std::size_t>(__builtin_ctz(found)) : starts;
  }
  for (; at < starts; ++at)
    if (InSet(bytes[at], first) && InSet(bytes[at + distance], last)) return at;
  return starts;
}

template <SetShape FirstShape>
std::size_t FindPairShaped(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                           const ByteSet& last, SetShape lastShape, std::size_t slack) {
  switch (lastShape) {
    case SetShape::Cases: return FindPairIn<FirstShape, SetShape::Cases>(bytes, starts, distance, first, last, slack);
    case SetShape::CasesAndOne:
      return FindPairIn<FirstShape, SetShape::CasesAndOne>(bytes, starts, distance, first, last, slack);
    case SetShape::Two: return FindPairIn<FirstShape, SetShape::Two>(bytes, starts, distance, first, last, slack);
    case SetShape::Three: break;
  }
  return FindPairIn<FirstShape, SetShape::Three>(bytes, starts, distance, first, last, slack);
}

}  // namespace
#endif

std::size_t FindPair(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                     const ByteSet& last, std::size_t slack) {
  if (first.Empty || last.Empty) return starts;
#if defined(__SSE2__)
  // Most sets are a letter's two cases: one compare, not two or three.
  ByteSet firsts = first, lasts = last;
  const SetShape firstShape = ShapeOf(firsts), lastShape = ShapeOf(lasts);
  switch (firstShape) {
    case SetShape::Cases:
      return FindPairShaped<SetShape::Cases>(bytes, starts, distance, firsts, lasts, lastShape, slack);
    case SetShape::CasesAndOne:
      return FindPairShaped<SetShape::CasesAndOne>(bytes, starts, distance, firsts, lasts, lastShape, slack);
    case SetShape::Two: return FindPairShaped<SetShape::Two>(bytes, starts, distance, firsts, lasts, lastShape, slack);
    case SetShape::Three: break;
  }
  return FindPairShaped<SetShape::Three>(bytes, starts, distance, firsts, lasts, lastShape, slack);
#else
  (void)slack;
  for (std::size_t at = 0; at < starts; ++at)
    if (InSet(bytes[at], first) && InSet(bytes[at + distance], last)) return at;
  return starts;
#endif
}

}  // namespace orvandl
