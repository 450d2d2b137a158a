// The scans of the line reader and the search, with SSE2 on x86-64 and a plain loop elsewhere;
// the scan of plain lines for the search also with AVX2, where the processor has it.
#include "ByteScan.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Not with mingw-w64, whose GCC may spill 32-byte vectors to a stack that Windows aligns to 16
// bytes only (GCC bug 54412): Windows keeps to SSE2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define ORVANDL_AVX2 1
#endif

namespace orvandl {

namespace {

bool IsLineByte(std::uint8_t byte) { return byte == 0x00 || byte == 0x0A || byte == 0x0D || byte == 0x1A; }

bool InSet(std::uint8_t byte, const ByteSet& set) {
  return byte == set.Values[0] || byte == set.Values[1] || byte == set.Values[2];
}

// The bytes that break plain lines: NUL, 1Ah, and in DOS lines an LF without a CR before it or a
// byte after a CR that is not an LF; in Unix lines a CR.
bool BreaksPlainLines(std::uint8_t byte, bool unixLines, bool afterCr) {
  if (unixLines) return byte != 0x0A && IsLineByte(byte);
  return afterCr ? byte != 0x0A : byte != 0x0D && IsLineByte(byte);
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

#if defined(__SSE2__)
// The same rule sixteen bytes at a time: the bytes of block that break plain lines, as lanes of
// all ones. before: the sixteen bytes from the one before block.
__m128i Sse2Stops(__m128i block) {
  return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x1A)));
}
__m128i Sse2DosBreaks(__m128i block, __m128i before) {
  return _mm_or_si128(Sse2Stops(block), _mm_xor_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x0A)),
                                                      _mm_cmpeq_epi8(before, _mm_set1_epi8(0x0D))));
}
__m128i Sse2UnixBreaks(__m128i block) {
  return _mm_or_si128(Sse2Stops(block), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x0D)));
}
#endif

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
  return {Sse2DosBreaks(block, before), block};
}

// The same for the first sixteen, after no CR: the byte before the first is taken as a NUL.
unsigned FirstPlainBreaks(const std::uint8_t* bytes, unsigned& highs) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  highs = static_cast<unsigned>(_mm_movemask_epi8(block));
  return static_cast<unsigned>(_mm_movemask_epi8(Sse2DosBreaks(block, _mm_slli_si128(block, 1))));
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
    if (BreaksPlainLines(byte, false, afterCr)) break;
    afterCr = byte == 0x0D;
    highs |= byte & 0x80u;
  }
  return linesBefore(at);
}

std::size_t PlainUnixLinesLength(const std::uint8_t* bytes, std::size_t count, bool& high) {
  std::size_t at = 0;
  unsigned highs = 0;
#if defined(__SSE2__)
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(Sse2UnixBreaks(block)));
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
    if (BreaksPlainLines(byte, true, false)) break;
    highs |= byte & 0x80u;
  }
  const std::size_t length = LinesBefore(bytes, at);
  high = highs != 0 && AnyHigh(bytes, length);
  return length;
}

// --- Where a pair of sets begins ---

namespace {

// A set's values as the lanes compare them: the first after setting the case bit where the set
// holds a letter's two cases, then as many others as the set has besides (Extra).
struct SetLanes {
  std::uint8_t CaseBit = 0;
  std::uint8_t Values[3]{};
  int Extra = 0;
  explicit SetLanes(const ByteSet& set) {
    // Made for every search of a line: a few compares, no loop.
    const std::uint8_t first = set.Values[0], second = set.Values[1], third = set.Values[2];
    std::uint8_t values[3] = {first, 0, 0};
    int count = 1;
    if (second != first) values[count++] = second;
    if (third != first && third != second) values[count++] = third;
    const auto cases = [](std::uint8_t one, std::uint8_t other) {
      const std::uint8_t lower = static_cast<std::uint8_t>(one | 0x20);
      return lower >= 'a' && lower <= 'z' && (one ^ other) == 0x20;
    };
    // A letter's two cases first, as one compare, then the value left besides them, if any.
    int left = -1;
    if (count >= 2 && cases(values[0], values[1])) left = 2;
    else if (count == 3 && cases(values[0], values[2])) left = 1;
    else if (count == 3 && cases(values[1], values[2])) left = 0;
    if (left < 0) {
      for (int value = 0; value < count; ++value) Values[value] = values[value];
      Extra = count - 1;
      return;
    }
    CaseBit = 0x20;
    Values[0] = static_cast<std::uint8_t>(values[left == 0 ? 1 : 0] | 0x20);
    if (left < count) {
      Values[1] = values[left];
      Extra = 1;
    }
  }
  // The bytes a vector of lanes holds for each compare: the case bit, then the values.
  std::uint8_t Lane(int index) const { return index == 0 ? CaseBit : Values[index - 1]; }
  bool Holds(std::uint8_t byte) const {
    if ((byte | CaseBit) == Values[0]) return true;
    for (int extra = 1; extra <= Extra; ++extra)
      if (byte == Values[extra]) return true;
    return false;
  }
};

#if defined(__SSE2__)
// A set's lanes in vectors of sixteen.
struct Sse2Set {
  __m128i Lanes[4];
  explicit Sse2Set(const SetLanes& set) {
    for (int lane = 0; lane < 4; ++lane) Lanes[lane] = _mm_set1_epi8(static_cast<char>(set.Lane(lane)));
  }
};

// The bytes of block in the set, as lanes of all ones; Extra as the set has them.
template <int Extra>
__m128i Sse2Hits(__m128i block, const Sse2Set& set) {
  __m128i found = _mm_cmpeq_epi8(_mm_or_si128(block, set.Lanes[0]), set.Lanes[1]);
  if constexpr (Extra >= 1) found = _mm_or_si128(found, _mm_cmpeq_epi8(block, set.Lanes[2]));
  if constexpr (Extra >= 2) found = _mm_or_si128(found, _mm_cmpeq_epi8(block, set.Lanes[3]));
  return found;
}

template <int FirstExtra, int LastExtra>
std::size_t FindPairIn(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const SetLanes& first,
                       const SetLanes& last, std::size_t slack) {
  const Sse2Set firstSet(first), lastSet(last);
  const auto mask = [&](std::size_t at) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + distance));
    return _mm_movemask_epi8(_mm_and_si128(Sse2Hits<FirstExtra>(heads, firstSet), Sse2Hits<LastExtra>(tails, lastSet)));
  };
  std::size_t at = 0;
  for (; at + 16 <= starts; at += 16)
    if (const int found = mask(at)) return at + static_cast<std::size_t>(__builtin_ctz(found));
  if (at < starts && slack >= 15) {
    const int found = mask(at) & ((1 << (starts - at)) - 1);
    return found ? at + static_cast<std::size_t>(__builtin_ctz(found)) : starts;
  }
  for (; at < starts; ++at)
    if (first.Holds(bytes[at]) && last.Holds(bytes[at + distance])) return at;
  return starts;
}
#endif

}  // namespace

std::size_t FindPair(const std::uint8_t* bytes, std::size_t starts, std::size_t distance, const ByteSet& first,
                     const ByteSet& last, std::size_t slack) {
  if (first.Empty || last.Empty) return starts;
#if defined(__SSE2__)
  const SetLanes firsts(first), lasts(last);
  // A switch, not a table of the loops as the scans of plain lines have: this runs for every line.
  switch (firsts.Extra * 3 + lasts.Extra) {
    case 0: return FindPairIn<0, 0>(bytes, starts, distance, firsts, lasts, slack);
    case 1: return FindPairIn<0, 1>(bytes, starts, distance, firsts, lasts, slack);
    case 2: return FindPairIn<0, 2>(bytes, starts, distance, firsts, lasts, slack);
    case 3: return FindPairIn<1, 0>(bytes, starts, distance, firsts, lasts, slack);
    case 4: return FindPairIn<1, 1>(bytes, starts, distance, firsts, lasts, slack);
    case 5: return FindPairIn<1, 2>(bytes, starts, distance, firsts, lasts, slack);
    case 6: return FindPairIn<2, 0>(bytes, starts, distance, firsts, lasts, slack);
    case 7: return FindPairIn<2, 1>(bytes, starts, distance, firsts, lasts, slack);
    default: return FindPairIn<2, 2>(bytes, starts, distance, firsts, lasts, slack);
  }
#else
  (void)slack;
  for (std::size_t at = 0; at < starts; ++at)
    if (InSet(bytes[at], first) && InSet(bytes[at + distance], last)) return at;
  return starts;
#endif
}

// --- Plain lines and the places of a pair, in one pass ---

namespace {

// What a scan keeps between blocks, and what it does with the masks of a block that shows
// something: the pairs before the first byte that breaks plain lines, and that byte.
class PlainScan {
 public:
  explicit PlainScan(PairPlaces& places) : Places(places) { Places.Count = 0; }

  // False once the lines break in the block, at End.
  bool Take(std::size_t at, std::size_t width, std::uint32_t wrong, std::uint32_t pairs) {
    if (wrong) pairs &= (1u << __builtin_ctz(wrong)) - 1;
    for (; pairs && !Full; pairs &= pairs - 1) {
      const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(pairs));
      if (Places.Count == PairPlaces::Capacity) {
        Full = true;
        Places.LookedUpTo = place;
      } else {
        Places.At[Places.Count++] = static_cast<std::uint16_t>(place);
      }
    }
    End = at + (wrong ? static_cast<std::size_t>(__builtin_ctz(wrong)) : width);
    Broken = wrong != 0;
    return !Broken;
  }

  // The blocks went on to at, past the blocks they took one by one, and no further.
  void Reached(std::size_t at) {
    if (!Broken) End = at;
  }

  // Where the blocks stopped: at a byte that breaks plain lines, or at the first byte left for a
  // block too close to the end; the pairs past it are not looked at.
  std::size_t Finish() {
    if (!Full) Places.LookedUpTo = End;
    return End;
  }

  std::size_t End = 0;
  bool Broken = false;
  bool High = false;

 private:
  PairPlaces& Places;
  bool Full = false;
};

// One width's scan of plain lines, with the lanes of the pair's two sets.
using ScanOfWidth = void (*)(const std::uint8_t*, std::size_t, const PairSpec&, PlainScan&);
using ShapedLoop = void (*)(const std::uint8_t*, std::size_t, const PairSpec&, const SetLanes&, const SetLanes&,
                            PlainScan&);

// The first block has no byte before it to compare: its bytes one by one, as a block's masks.
bool TakeFirstBlock(const std::uint8_t* bytes, std::size_t width, bool unixLines, const PairSpec& pair,
                    PlainScan& scan) {
  std::uint32_t wrong = 0, pairs = 0;
  bool afterCr = false;
  for (std::size_t at = 0; at < width; ++at) {
    if (BreaksPlainLines(bytes[at], unixLines, afterCr)) wrong |= 1u << at;
    if (InSet(bytes[at], pair.First) && InSet(bytes[at + pair.Distance], pair.Last)) pairs |= 1u << at;
    afterCr = bytes[at] == 0x0D;
    scan.High = scan.High || bytes[at] >= 0x80;
  }
  return scan.Take(0, width, wrong, pairs);
}

// The loops below take plain lines in blocks of lanes, with one look at what a turn of 64 bytes
// found; only a turn that found something is looked at block by block. A block's breaks are those
// of Sse2DosBreaks and Sse2UnixBreaks. A pair's far byte may lie in the slack past count, never
// further. Each shape of the two sets (FirstExtra and LastExtra values besides the first) has its
// own loop, with no compare to spare; the SSE2 and AVX2 loops are alike but for their lanes, which
// no one template can hold: the AVX2 code must be compiled for its target, and only it.
bool BlocksFit(std::size_t at, std::size_t bytes, std::size_t count, std::size_t distance) {
  return at + bytes <= count && at + bytes + distance <= count + PlainScanSlack;
}

#if defined(__SSE2__)
template <bool UnixLines, int FirstExtra, int LastExtra>
void Sse2Loop(const std::uint8_t* bytes, std::size_t count, const PairSpec& pair, const SetLanes& first,
              const SetLanes& last, PlainScan& scan) {
  constexpr std::size_t Width = 16;
  if (!BlocksFit(0, Width, count, pair.Distance) || !TakeFirstBlock(bytes, Width, UnixLines, pair, scan)) return;
  const Sse2Set firstSet(first), lastSet(last);
  const std::size_t distance = pair.Distance;
  __m128i highSeen = _mm_setzero_si128();
  const auto blockAt = [&](std::size_t at, __m128i& wrong, __m128i& pairs) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + distance));
    if constexpr (UnixLines) wrong = Sse2UnixBreaks(heads);
    else wrong = Sse2DosBreaks(heads, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - 1)));
    pairs = _mm_and_si128(Sse2Hits<FirstExtra>(heads, firstSet), Sse2Hits<LastExtra>(tails, lastSet));
    highSeen = _mm_or_si128(highSeen, heads);
  };
  std::size_t at = Width;
  while (BlocksFit(at, Width, count, distance)) {
    if (BlocksFit(at, 64, count, distance)) {
      __m128i any = _mm_setzero_si128(), wrong, pairs;
      for (std::size_t block = 0; block < 64; block += Width) {
        blockAt(at + block, wrong, pairs);
        any = _mm_or_si128(any, _mm_or_si128(wrong, pairs));
      }
      if (_mm_movemask_epi8(any) == 0) {
        at += 64;
        continue;
      }
    }
    __m128i wrong, pairs;
    blockAt(at, wrong, pairs);
    if (!scan.Take(at, Width, static_cast<std::uint32_t>(_mm_movemask_epi8(wrong)),
                   static_cast<std::uint32_t>(_mm_movemask_epi8(pairs))))
      break;
    at += Width;
  }
  scan.Reached(at);
  // Bytes of a block past its break are no lines' bytes; the caller looks at the lines' own again.
  scan.High = scan.High || _mm_movemask_epi8(highSeen) != 0;
}

struct Sse2Loops {
  template <bool UnixLines, int FirstExtra, int LastExtra>
  static constexpr ShapedLoop Loop = Sse2Loop<UnixLines, FirstExtra, LastExtra>;
};
#endif

#if defined(ORVANDL_AVX2)
#define ORVANDL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// As Sse2Set, Sse2Hits and the breaks of plain lines, in vectors of 32.
struct Avx2Set {
  __m256i Lanes[4];
};
ORVANDL_AVX2_INLINE Avx2Set Avx2SetOf(const SetLanes& set) {
  Avx2Set lanes;
  for (int lane = 0; lane < 4; ++lane) lanes.Lanes[lane] = _mm256_set1_epi8(static_cast<char>(set.Lane(lane)));
  return lanes;
}

template <int Extra>
ORVANDL_AVX2_INLINE __m256i Avx2Hits(__m256i block, const Avx2Set& set) {
  __m256i found = _mm256_cmpeq_epi8(_mm256_or_si256(block, set.Lanes[0]), set.Lanes[1]);
  if constexpr (Extra >= 1) found = _mm256_or_si256(found, _mm256_cmpeq_epi8(block, set.Lanes[2]));
  if constexpr (Extra >= 2) found = _mm256_or_si256(found, _mm256_cmpeq_epi8(block, set.Lanes[3]));
  return found;
}

ORVANDL_AVX2_INLINE __m256i Avx2Stops(__m256i block) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_setzero_si256()),
                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8(0x1A)));
}
ORVANDL_AVX2_INLINE __m256i Avx2DosBreaks(__m256i block, __m256i before) {
  return _mm256_or_si256(Avx2Stops(block), _mm256_xor_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(0x0A)),
                                                            _mm256_cmpeq_epi8(before, _mm256_set1_epi8(0x0D))));
}
ORVANDL_AVX2_INLINE __m256i Avx2UnixBreaks(__m256i block) {
  return _mm256_or_si256(Avx2Stops(block), _mm256_cmpeq_epi8(block, _mm256_set1_epi8(0x0D)));
}

// One block of 32 at bytes: its breaks and the places where a pair begins, as lanes of all ones;
// its bytes joined to highSeen. A function of its own, as no lambda would take the target.
template <bool UnixLines, int FirstExtra, int LastExtra>
ORVANDL_AVX2_INLINE void Avx2Block(const std::uint8_t* bytes, std::size_t distance, const Avx2Set& first,
                                   const Avx2Set& last, __m256i& wrong, __m256i& pairs, __m256i& highSeen) {
  const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + distance));
  if constexpr (UnixLines) wrong = Avx2UnixBreaks(heads);
  else wrong = Avx2DosBreaks(heads, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 1)));
  pairs = _mm256_and_si256(Avx2Hits<FirstExtra>(heads, first), Avx2Hits<LastExtra>(tails, last));
  highSeen = _mm256_or_si256(highSeen, heads);
}

// Two blocks to a turn; otherwise as Sse2Loop.
template <bool UnixLines, int FirstExtra, int LastExtra>
__attribute__((target("avx2"))) void Avx2Loop(const std::uint8_t* bytes, std::size_t count, const PairSpec& pair,
                                              const SetLanes& first, const SetLanes& last, PlainScan& scan) {
  constexpr std::size_t Width = 32;
  if (!BlocksFit(0, Width, count, pair.Distance) || !TakeFirstBlock(bytes, Width, UnixLines, pair, scan)) return;
  const Avx2Set firstSet = Avx2SetOf(first), lastSet = Avx2SetOf(last);
  const std::size_t distance = pair.Distance;
  __m256i highSeen = _mm256_setzero_si256();
  std::size_t at = Width;
  while (BlocksFit(at, Width, count, distance)) {
    __m256i wrong, pairs;
    if (BlocksFit(at, 64, count, distance)) {
      __m256i wrongNext, pairsNext;
      Avx2Block<UnixLines, FirstExtra, LastExtra>(bytes + at, distance, firstSet, lastSet, wrong, pairs, highSeen);
      Avx2Block<UnixLines, FirstExtra, LastExtra>(bytes + at + Width, distance, firstSet, lastSet, wrongNext,
                                                  pairsNext, highSeen);
      const __m256i any = _mm256_or_si256(_mm256_or_si256(wrong, pairs), _mm256_or_si256(wrongNext, pairsNext));
      if (_mm256_testz_si256(any, any)) {
        at += 64;
        continue;
      }
    } else {
      Avx2Block<UnixLines, FirstExtra, LastExtra>(bytes + at, distance, firstSet, lastSet, wrong, pairs, highSeen);
    }
    if (!scan.Take(at, Width, static_cast<std::uint32_t>(_mm256_movemask_epi8(wrong)),
                   static_cast<std::uint32_t>(_mm256_movemask_epi8(pairs))))
      break;
    at += Width;
  }
  scan.Reached(at);
  scan.High = scan.High || _mm256_movemask_epi8(highSeen) != 0;
}
#undef ORVANDL_AVX2_INLINE

struct Avx2Loops {
  template <bool UnixLines, int FirstExtra, int LastExtra>
  static constexpr ShapedLoop Loop = Avx2Loop<UnixLines, FirstExtra, LastExtra>;
};
#endif

// A scan in one width's loops: the loop for the shapes of the pair's two sets, out of a table of
// every shape.
template <typename Loops, bool UnixLines>
void ScanWith(const std::uint8_t* bytes, std::size_t count, const PairSpec& pair, PlainScan& scan) {
  static constexpr ShapedLoop loops[] = {
      Loops::template Loop<UnixLines, 0, 0>, Loops::template Loop<UnixLines, 0, 1>,
      Loops::template Loop<UnixLines, 0, 2>, Loops::template Loop<UnixLines, 1, 0>,
      Loops::template Loop<UnixLines, 1, 1>, Loops::template Loop<UnixLines, 1, 2>,
      Loops::template Loop<UnixLines, 2, 0>, Loops::template Loop<UnixLines, 2, 1>,
      Loops::template Loop<UnixLines, 2, 2>};
  const SetLanes first(pair.First), last(pair.Last);
  loops[first.Extra * 3 + last.Extra](bytes, count, pair, first, last, scan);
}

// Chosen once for the run, by what the processor has.
ScanOfWidth ChosenScan(VectorWidth width, bool unixLines) {
#if defined(ORVANDL_AVX2)
  if (width == VectorWidth::Widest && __builtin_cpu_supports("avx2"))
    return unixLines ? ScanWith<Avx2Loops, true> : ScanWith<Avx2Loops, false>;
#endif
  (void)width;
#if defined(__SSE2__)
  return unixLines ? ScanWith<Sse2Loops, true> : ScanWith<Sse2Loops, false>;
#else
  (void)unixLines;
  return [](const std::uint8_t*, std::size_t, const PairSpec&, PlainScan&) {};
#endif
}

}  // namespace

std::size_t PlainLinesWithPairs(const std::uint8_t* bytes, std::size_t count, bool unixLines, const PairSpec& pair,
                                PairPlaces& places, bool& high, VectorWidth width) {
  places.Count = 0;
  if (pair.First.Empty || pair.Last.Empty) {
    // No occurrence can begin anywhere: the lines alone.
    const std::size_t length = unixLines ? PlainUnixLinesLength(bytes, count, high) : PlainLinesLength(bytes, count, high);
    places.LookedUpTo = length;
    return length;
  }
  static const ScanOfWidth scans[2][2] = {{ChosenScan(VectorWidth::Widest, false), ChosenScan(VectorWidth::Widest, true)},
                                          {ChosenScan(VectorWidth::Sixteen, false), ChosenScan(VectorWidth::Sixteen, true)}};
  PlainScan scan(places);
  scans[width == VectorWidth::Widest ? 0 : 1][unixLines ? 1 : 0](bytes, count, pair, scan);
  std::size_t at = scan.Finish();
  // The last bytes, which no block could take whole: their lines byte by byte, their pairs left
  // to the search.
  bool afterCr = at > 0 && bytes[at - 1] == 0x0D;
  for (; !scan.Broken && at < count && !BreaksPlainLines(bytes[at], unixLines, afterCr); ++at) {
    afterCr = bytes[at] == 0x0D;
    scan.High = scan.High || bytes[at] >= 0x80;
  }
  const std::size_t length = LinesBefore(bytes, at);
  while (places.Count > 0 && places.At[places.Count - 1] >= length) --places.Count;
  places.LookedUpTo = std::min(places.LookedUpTo, length);
  high = scan.High && AnyHigh(bytes, length);
  return length;
}

}  // namespace orvandl
