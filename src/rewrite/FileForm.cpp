// The facts of a file's form, with SSE2 on x86-64 and a plain loop elsewhere.
#include "FileForm.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvandl {

namespace {

// Not Nul, Lf and Cr: those are the facts' own names.
constexpr std::uint8_t NulByte = 0x00;
constexpr std::uint8_t LfByte = 0x0A;
constexpr std::uint8_t CrByte = 0x0D;
constexpr std::uint8_t EndOfTextByte = 0x1A;

}  // namespace

void FormFacts::Utf8Bytes(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count && Utf8; ++at) {
    // Text in UTF-8 is mostly ASCII: eight bytes at a time between sequences.
    while (Owed == 0 && at + 8 <= count) {
      std::uint64_t eight;
      std::memcpy(&eight, bytes + at, 8);
      if (eight & 0x8080808080808080u) break;
      at += 8;
    }
    if (at == count) break;
    const std::uint8_t byte = bytes[at];
    if (Owed > 0) {
      if (byte < NextLow || byte > NextHigh) Utf8 = false;
      --Owed;
      NextLow = 0x80;
      NextHigh = 0xBF;
    } else if (byte < 0x80) {
      continue;
    } else if (byte < 0xC2) {
      Utf8 = false;  // a continuation byte without a lead, or an overlong two-byte form
    } else if (byte < 0xE0) {
      Owed = 1;
    } else if (byte < 0xF0) {
      Owed = 2;
      if (byte == 0xE0) NextLow = 0xA0;   // overlong below U+0800
      if (byte == 0xED) NextHigh = 0x9F;  // the surrogates
    } else if (byte < 0xF5) {
      Owed = 3;
      if (byte == 0xF0) NextLow = 0x90;   // overlong below U+10000
      if (byte == 0xF4) NextHigh = 0x8F;  // above U+10FFFF
    } else {
      Utf8 = false;
    }
  }
}

void FormFacts::AddPlain(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  High = High || high;
  if (high || Owed > 0) Utf8Bytes(bytes, count);
  LastCr = false;
}

void FormFacts::AddPlainLines(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  Cr = Lf = true;
  High = High || high;
  if (high || Owed > 0) Utf8Bytes(bytes, count);
  LastCr = false;
}

void FormFacts::AddUnixLines(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  Lf = true;
  // Only an LF alone right after a CR given before them has a CR before it.
  LoneLf = LoneLf || !(LastCr && count == 1);
  High = High || high;
  if (high || Owed > 0) Utf8Bytes(bytes, count);
  LastCr = false;
}

void FormFacts::AddLineByte(std::uint8_t byte) {
  // A line byte is ASCII, which no sequence under way may hold.
  if (Owed > 0) Utf8 = false;
  if (byte == NulByte) Nul = true;
  if (byte == CrByte) Cr = true;
  if (byte == LfByte) {
    Lf = true;
    LoneLf = LoneLf || !LastCr;
  }
  LastCr = byte == CrByte;
}

void FormFacts::AddByte(std::uint8_t byte) {
  if (EndOfText) {
    ByteAfterEnd = ByteAfterEnd || byte != EndOfTextByte;
  } else if (byte == EndOfTextByte) {
    // The end of text may not cut a sequence either.
    if (Owed > 0) Utf8 = false;
    EndOfText = true;
  } else if (byte == NulByte || byte == LfByte || byte == CrByte) {
    AddLineByte(byte);
  } else {
    AddPlain(&byte, 1, byte >= 0x80);
  }
}

#if defined(__SSE2__)
namespace {

// Which line bytes the facts known so far leave nothing to learn from: in Unix text an LF; once a
// CR is known (DOS lines, whatever follows), either.
enum class KnownEnds : std::uint8_t { Unix, Settled };

// How many of count bytes, in turns of 64 from the start, change none of the facts: no NUL, no
// 1Ah, no line byte that tells something new, no byte of 80h or more unless highOrdinary.
template <KnownEnds Ends, bool HighOrdinary>
std::size_t OrdinaryLength(const std::uint8_t* bytes, std::size_t count) {
  const __m128i nul = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8(CrByte);
  const __m128i endOfText = _mm_set1_epi8(EndOfTextByte);
  std::size_t at = 0;
  for (; at + 64 <= count; at += 64) {
    __m128i odd = nul;
    for (std::size_t part = 0; part < 64; part += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + part));
      __m128i here = _mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, endOfText));
      if constexpr (!HighOrdinary) here = _mm_or_si128(here, block);  // its sign bits
      if constexpr (Ends == KnownEnds::Unix) here = _mm_or_si128(here, _mm_cmpeq_epi8(block, cr));
      odd = _mm_or_si128(odd, here);
    }
    if (_mm_movemask_epi8(odd) != 0) break;
  }
  return at;
}

template <KnownEnds Ends>
std::size_t OrdinaryLength(const std::uint8_t* bytes, std::size_t count, bool highOrdinary) {
  return highOrdinary ? OrdinaryLength<Ends, true>(bytes, count) : OrdinaryLength<Ends, false>(bytes, count);
}

}  // namespace
#endif

void FormFacts::AddBlock(const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(LfByte);
  const __m128i cr = _mm_set1_epi8(CrByte);
  const __m128i endOfText = _mm_set1_epi8(EndOfTextByte);
  while (at + 16 <= count && !Binary()) {
    if (!EndOfText && Owed == 0 && (Cr || LoneLf)) {
      // The common case, text that tells nothing new, 64 bytes to a turn.
      const bool highOrdinary = High && !Utf8;
      std::size_t ordinary = 0;
      if (Cr) ordinary = OrdinaryLength<KnownEnds::Settled>(bytes + at, count - at, highOrdinary);
      else if (LoneLf) ordinary = OrdinaryLength<KnownEnds::Unix>(bytes + at, count - at, highOrdinary);
      if (ordinary > 0) {
        at += ordinary;
        LastCr = bytes[at - 1] == CrByte;
        continue;
      }
    }
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (EndOfText) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, endOfText)) != 0xFFFF) ByteAfterEnd = true;
      at += 16;
      continue;
    }
    const unsigned stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, endOfText))));
    if (stops != 0) {
      // Rare: a file that is binary or ends here. Byte by byte.
      for (std::size_t byte = at; byte < at + 16; ++byte) AddByte(bytes[byte]);
      at += 16;
      continue;
    }
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(block));
    Cr = Cr || crs != 0;
    Lf = Lf || lfs != 0;
    if (lfs & ~((crs << 1) | (LastCr ? 1u : 0u))) LoneLf = true;
    High = High || highs != 0;
    // A line byte in the middle of a sequence cuts it, as any byte below 80h does.
    if (Utf8 && (highs != 0 || Owed > 0)) Utf8Bytes(bytes + at, 16);
    LastCr = (crs >> 15) != 0;
    at += 16;
  }
#endif
  for (; at < count && !Binary(); ++at) AddByte(bytes[at]);
}

FileForm FormFacts::Form(bool utf8CommandLine) const {
  if (Binary()) return {.Binary = true};
  FileForm form;
  form.Ends = Cr ? LineEnds::Dos : Lf ? LineEnds::Unix : LineEnds::None;
  // The physical end may not cut a sequence.
  const bool valid = Utf8 && Owed == 0;
  if (utf8CommandLine && valid && (High || form.Ends != LineEnds::Dos)) form.Encoding = TextEncoding::Utf8;
  return form;
}

}  // namespace orvandl
