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

std::size_t PlainLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high) {
  std::size_t at = 0;
  unsigned highs = 0;
  // The byte before was a CR, so this one must be its LF.
  bool afterCr = false;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i endOfText = _mm_set1_epi8(0x1A);
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    const unsigned others = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, endOfText))));
    highs |= static_cast<unsigned>(_mm_movemask_epi8(block));
    // Every LF must follow a CR and every CR be followed by an LF.
    const unsigned wrong = others | (lfs ^ (((crs << 1) | (afterCr ? 1u : 0u)) & 0xFFFFu));
    if (wrong) {
      const std::size_t length = LinesBefore(bytes, at + static_cast<std::size_t>(__builtin_ctz(wrong)));
      high = highs != 0 && AnyHigh(bytes, length);
      return length;
    }
    afterCr = (crs >> 15) != 0;
  }
#endif
  for (; at < count; ++at) {
    const std::uint8_t byte = bytes[at];
    if (afterCr ? byte != 0x0A : byte != 0x0D && IsLineByte(byte)) break;
    afterCr = byte == 0x0D;
    highs |= byte & 0x80u;
  }
  const std::size_t length = LinesBefore(bytes, at);
  high = highs != 0 && AnyHigh(bytes, length);
  return length;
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

// A set's three values, each in every lane.
struct Lanes {
  __m128i Values[3];
  explicit Lanes(const ByteSet& set) {
    for (int value = 0; value < 3; ++value) Values[value] = _mm_set1_epi8(static_cast<char>(set.Values[value]));
  }
  __m128i Hits(__m128i block) const {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, Values[0]), _mm_cmpeq_epi8(block, Values[1])),
                        _mm_cmpeq_epi8(block, Values[2]));
  }
};

int PairMask(const std::uint8_t* bytes, std::size_t distance, const Lanes& first, const Lanes& last) {
  const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + distance));
  return _mm_movemask_epi8(_mm_and_si128(first.Hits(heads), last.Hits(tails)));
}

}  // namespace
#endif

std::size_t FindPair(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                     const ByteSet& last, std::size_t slack) {
  if (first.Empty || last.Empty) return starts;
  std::size_t at = 0;
#if defined(__SSE2__)
  const Lanes firstLanes(first), lastLanes(last);
  for (; at + 16 <= starts; at += 16)
    if (const int mask = PairMask(bytes + at, distance, firstLanes, lastLanes))
      return at + static_cast<std::size_t>(__builtin_ctz(mask));
  if (at < starts && slack >= 15) {
    const int mask = PairMask(bytes + at, distance, firstLanes, lastLanes) & ((1 << (starts - at)) - 1);
    return mask ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : starts;
  }
#else
  (void)slack;
#endif
  for (; at < starts; ++at)
    if (InSet(bytes[at], first) && InSet(bytes[at + distance], last)) return at;
  return starts;
}

}  // namespace orvandl
