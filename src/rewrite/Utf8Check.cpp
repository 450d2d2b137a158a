// The check of UTF-8 byte by byte (sixteen at a time over ASCII, with SSE2), and in whole vectors
// where the processor has SSSE3 or AVX2, chosen at run time: each byte is looked up with the three
// before it, so a vector needs no branch whatever its bytes.
#include "Utf8Check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANDL_SSSE3 1
// Not with mingw-w64, whose GCC may spill 32-byte vectors to a stack that Windows aligns to 16
// bytes only (GCC bug 54412): Windows keeps to sixteen bytes.
#if !defined(_WIN32)
#define ORVANDL_AVX2 1
#endif
#endif

namespace orvandl {

namespace {

// Whether the byte begins a sequence of UTF-8, and then the continuation bytes it owes and the
// range of the first of them: 80h to BFh but right after E0h, EDh, F0h and F4h, where the range
// keeps out overlong forms, surrogates and what lies above U+10FFFF. Not a continuation byte
// without a lead, nor C0h, C1h and F5h to FFh, which only overlong or too large forms begin.
bool StartsSequence(std::uint8_t lead, std::uint8_t& owed, std::uint8_t& low, std::uint8_t& high) {
  if (lead >= 0xC2 && lead < 0xE0) {
    owed = 1;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    owed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    owed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  return true;
}

// A sequence that began in the bytes given before ends at the start of these: where it ends.
std::size_t EndSequence(const std::uint8_t* bytes, std::size_t count, Utf8Progress& progress) {
  std::size_t at = 0;
  for (; progress.Owed > 0 && at < count && progress.Valid; ++at, --progress.Owed) {
    progress.Valid = bytes[at] >= progress.NextLow && bytes[at] <= progress.NextHigh;
    progress.NextLow = 0x80;
    progress.NextHigh = 0xBF;
  }
  return at;
}

// Byte by byte from at, where no sequence is under way.
void CheckByteByByte(const std::uint8_t* bytes, std::size_t count, std::size_t at, Utf8Progress& progress) {
  while (at < count) {
    // Text in UTF-8 is mostly ASCII: sixteen bytes at a time to the next byte of 80h or more.
#if defined(__SSE2__)
    for (; at + 16 <= count; at += 16) {
      const unsigned highs = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))));
      if (highs != 0) {
        at += static_cast<std::size_t>(__builtin_ctz(highs));
        break;
      }
    }
#endif
    while (at < count && bytes[at] < 0x80) ++at;
    if (at == count) break;
    std::uint8_t owed = 0, low = 0x80, high = 0xBF;
    if (!StartsSequence(bytes[at], owed, low, high)) {
      progress.Valid = false;
      return;
    }
    ++at;
    for (; owed > 0 && at < count; --owed, ++at) {
      if (bytes[at] < low || bytes[at] > high) {
        progress.Valid = false;
        return;
      }
      low = 0x80;
      high = 0xBF;
    }
    // What is still owed comes with the next bytes given.
    progress.Owed = owed;
    progress.NextLow = low;
    progress.NextHigh = high;
  }
}

// Whole vectors have checked every byte before end with the bytes before it, so what is left is
// the sequence that the last lead, among the last three bytes, begins and has not ended; and
// whether a lead that came last may begin one at all, which only the byte after it would show them.
void SequenceLeftAt(const std::uint8_t* end, Utf8Progress& progress) {
  for (std::size_t back = 1; back <= 3; ++back) {
    const std::uint8_t byte = end[-static_cast<std::ptrdiff_t>(back)];
    if (byte < 0x80) return;
    if (byte < 0xC0) continue;
    std::uint8_t owed = 0, low = 0x80, high = 0xBF;
    if (!StartsSequence(byte, owed, low, high)) {
      progress.Valid = false;
      return;
    }
    if (owed >= back) {
      progress.Owed = static_cast<std::uint8_t>(owed - (back - 1));
      if (back == 1) {
        progress.NextLow = low;
        progress.NextHigh = high;
      }
    }
    return;
  }
}

#if defined(ORVANDL_SSSE3)
// The faults a byte and the one before it can show, as bits: a bit survives the looks at the byte
// before's high and low nibbles and the byte's own high nibble only where the pair shows that
// fault. Overlong4 and TooLarge1000 share their bit, as their leads and ranges keep them apart.
constexpr std::uint8_t TooShort = 1 << 0;      // a lead, then no continuation
constexpr std::uint8_t TooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t Overlong3 = 1 << 2;     // E0h, then 80h to 9Fh
constexpr std::uint8_t TooLarge = 1 << 3;      // F4h to FFh, then 90h to BFh
constexpr std::uint8_t Surrogate = 1 << 4;     // EDh, then A0h to BFh
constexpr std::uint8_t Overlong2 = 1 << 5;     // C0h or C1h, then a continuation
constexpr std::uint8_t TooLarge1000 = 1 << 6;  // F5h to FFh, then 80h to 8Fh
constexpr std::uint8_t Overlong4 = 1 << 6;     // F0h, then 80h to 8Fh
constexpr std::uint8_t TwoConts = 1 << 7;      // a continuation, then another
// Told by the high nibbles alone.
constexpr std::uint8_t Carry = TooShort | TooLong | TwoConts;

alignas(16) constexpr std::uint8_t BeforeHighFaults[16] = {
    TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong,  // 0h to 7h
    TwoConts, TwoConts, TwoConts, TwoConts,                                  // 8h to Bh
    TooShort | Overlong2,
    TooShort,
    TooShort | Overlong3 | Surrogate,
    TooShort | TooLarge | TooLarge1000 | Overlong4};
constexpr std::uint8_t AboveF4 = Carry | TooLarge | TooLarge1000;
alignas(16) constexpr std::uint8_t BeforeLowFaults[16] = {
    Carry | Overlong3 | Overlong2 | Overlong4,
    Carry | Overlong2,
    Carry,
    Carry,
    Carry | TooLarge,
    AboveF4, AboveF4, AboveF4, AboveF4, AboveF4, AboveF4, AboveF4, AboveF4,  // 5h to Ch
    AboveF4 | Surrogate,
    AboveF4, AboveF4};
constexpr std::uint8_t AnyContinuation = TooLong | Overlong2 | TwoConts;
alignas(16) constexpr std::uint8_t OwnHighFaults[16] = {
    TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,  // 0h to 7h
    AnyContinuation | Overlong3 | TooLarge1000 | Overlong4,                          // 8h
    AnyContinuation | Overlong3 | TooLarge,                                          // 9h
    AnyContinuation | Surrogate | TooLarge,                                          // Ah
    AnyContinuation | Surrogate | TooLarge,                                          // Bh
    TooShort, TooShort, TooShort, TooShort};                                         // Ch to Fh

// The whole vectors from the start of count bytes, where no sequence is under way, checked: their
// length, with valid false where they break a rule (but for a sequence that the last of them cuts).
// One look at what they found for every 64 bytes.
using WholeVectorCheck = std::size_t (*)(const std::uint8_t*, std::size_t, bool&);

#define ORVANDL_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// The faults of sixteen bytes, the sixteen before them given: a byte whose pair with the one before
// shows one, or that must be a third or fourth byte (after E0h or more two bytes before, or F0h or
// more three) and is not a continuation after one, or is one without being that.
ORVANDL_SSSE3_INLINE __m128i Ssse3Faults(__m128i bytes, __m128i before, __m128i beforeHigh, __m128i beforeLow,
                                         __m128i ownHigh) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i previous = _mm_alignr_epi8(bytes, before, 15);
  const __m128i pairs = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(beforeHigh, _mm_and_si128(_mm_srli_epi16(previous, 4), nibble)),
                    _mm_shuffle_epi8(beforeLow, _mm_and_si128(previous, nibble))),
      _mm_shuffle_epi8(ownHigh, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(bytes, before, 14), _mm_set1_epi8(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(bytes, before, 13), _mm_set1_epi8(0xF0 - 0x80));
  const __m128i mustContinue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(mustContinue, pairs);
}

ORVANDL_SSSE3_INLINE bool Ssse3Faultless(__m128i faults) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) == 0xFFFF;
}

// No lambdas: they would not take the target.
__attribute__((target("ssse3"))) std::size_t Ssse3Check(const std::uint8_t* bytes, std::size_t count, bool& valid) {
  const __m128i beforeHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(BeforeHighFaults));
  const __m128i beforeLow = _mm_load_si128(reinterpret_cast<const __m128i*>(BeforeLowFaults));
  const __m128i ownHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(OwnHighFaults));
  __m128i before = _mm_setzero_si128(), faults = _mm_setzero_si128();
  std::size_t at = 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    faults = _mm_or_si128(faults, Ssse3Faults(block, before, beforeHigh, beforeLow, ownHigh));
    before = block;
    if (at % 64 == 48 && !Ssse3Faultless(faults)) break;
  }
  valid = Ssse3Faultless(faults);
  return at;
}
#undef ORVANDL_SSSE3_INLINE
#endif

#if defined(ORVANDL_AVX2)
#define ORVANDL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// As Ssse3Faults, in vectors of 32: the bytes before each lane's come from the lane below.
template <int Back>
ORVANDL_AVX2_INLINE __m256i Avx2Before(__m256i bytes, __m256i before) {
  return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 16 - Back);
}

ORVANDL_AVX2_INLINE __m256i Avx2Faults(__m256i bytes, __m256i before, __m256i beforeHigh, __m256i beforeLow,
                                       __m256i ownHigh) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i previous = Avx2Before<1>(bytes, before);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(beforeHigh, _mm256_and_si256(_mm256_srli_epi16(previous, 4), nibble)),
                       _mm256_shuffle_epi8(beforeLow, _mm256_and_si256(previous, nibble))),
      _mm256_shuffle_epi8(ownHigh, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
  const __m256i third = _mm256_subs_epu8(Avx2Before<2>(bytes, before), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(Avx2Before<3>(bytes, before), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i mustContinue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(mustContinue, pairs);
}

ORVANDL_AVX2_INLINE __m256i Avx2Table(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// Two vectors to a turn; otherwise as Ssse3Check.
__attribute__((target("avx2"))) std::size_t Avx2Check(const std::uint8_t* bytes, std::size_t count, bool& valid) {
  const __m256i beforeHigh = Avx2Table(BeforeHighFaults);
  const __m256i beforeLow = Avx2Table(BeforeLowFaults);
  const __m256i ownHigh = Avx2Table(OwnHighFaults);
  __m256i before = _mm256_setzero_si256(), faults = _mm256_setzero_si256();
  std::size_t at = 0;
  for (; at + 64 <= count; at += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
    faults = _mm256_or_si256(faults, _mm256_or_si256(Avx2Faults(first, before, beforeHigh, beforeLow, ownHigh),
                                                     Avx2Faults(second, first, beforeHigh, beforeLow, ownHigh)));
    before = second;
    if (!_mm256_testz_si256(faults, faults)) break;
  }
  if (at + 32 <= count && _mm256_testz_si256(faults, faults)) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    faults = _mm256_or_si256(faults, Avx2Faults(block, before, beforeHigh, beforeLow, ownHigh));
    at += 32;
  }
  valid = _mm256_testz_si256(faults, faults);
  return at;
}
#undef ORVANDL_AVX2_INLINE
#endif

#if defined(ORVANDL_SSSE3)
// Chosen once for the run, by what the processor has; none without SSSE3.
WholeVectorCheck ChosenCheck(VectorWidth width) {
#if defined(ORVANDL_AVX2)
  if (width == VectorWidth::Widest && __builtin_cpu_supports("avx2")) return Avx2Check;
#endif
  (void)width;
  if (__builtin_cpu_supports("ssse3")) return Ssse3Check;
  return nullptr;
}
#endif

// Fewer bytes than this are checked byte by byte: the vectors would hardly start.
constexpr std::size_t VectorsFrom = 64;

}  // namespace

void CheckUtf8(const std::uint8_t* bytes, std::size_t count, Utf8Progress& progress, VectorWidth width) {
  if (!progress.Valid) return;
  std::size_t at = EndSequence(bytes, count, progress);
#if defined(ORVANDL_SSSE3)
  static const WholeVectorCheck checks[2] = {ChosenCheck(VectorWidth::Widest), ChosenCheck(VectorWidth::Sixteen)};
  const WholeVectorCheck check = checks[width == VectorWidth::Widest ? 0 : 1];
  if (progress.Valid && check && count - at >= VectorsFrom) {
    const std::size_t checked = check(bytes + at, count - at, progress.Valid);
    at += checked;
    if (progress.Valid && checked > 0) SequenceLeftAt(bytes + at, progress);
    // The bytes after the last whole vector, after the sequence it left, byte by byte.
    if (progress.Valid) at += EndSequence(bytes + at, count - at, progress);
  }
#else
  (void)width;
#endif
  if (progress.Valid && progress.Owed == 0) CheckByteByByte(bytes, count, at, progress);
  // Nothing more is looked at, and nothing else is kept.
  if (!progress.Valid) progress = Utf8Progress{.Valid = false};
}

}  // namespace orvandl
