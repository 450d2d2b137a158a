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

void FormFacts::AddPlain(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  High = High || high;
  if (high || Utf8.Owed > 0) CheckUtf8(bytes, count, Utf8, Width);
  LastCr = false;
}

void FormFacts::AddPlainLines(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  Cr = Lf = true;
  High = High || high;
  if (high || Utf8.Owed > 0) CheckUtf8(bytes, count, Utf8, Width);
  LastCr = false;
}

void FormFacts::AddUnixLines(const std::uint8_t* bytes, std::size_t count, bool high) {
  if (count == 0) return;
  Lf = true;
  // Only an LF alone right after a CR given before them has a CR before it.
  LoneLf = LoneLf || !(LastCr && count == 1);
  High = High || high;
  if (high || Utf8.Owed > 0) CheckUtf8(bytes, count, Utf8, Width);
  LastCr = false;
}

void FormFacts::AddLineByte(std::uint8_t byte) {
  // A line byte is ASCII, which no sequence under way may hold.
  if (Utf8.Owed > 0) Utf8.Valid = false;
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
    if (Utf8.Owed > 0) Utf8.Valid = false;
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
  while (at + 16 <= count && !Binary()) {
    if (!EndOfText && (Cr || LoneLf)) {
      // The common case, text that tells nothing new, 64 bytes to a turn: ASCII until a byte of
      // 80h or more has come, then any bytes, which UTF-8 text has checked in one go.
      std::size_t ordinary = 0;
      if (Cr) ordinary = OrdinaryLength<KnownEnds::Settled>(bytes + at, count - at, High);
      else ordinary = OrdinaryLength<KnownEnds::Unix>(bytes + at, count - at, High);
      if (ordinary > 0) {
        // Bytes below 80h, before any of 80h or more has come, hold nothing UTF-8 must check
        // but the end of a sequence under way.
        if (Utf8.Valid && (High || Utf8.Owed > 0)) CheckUtf8(bytes + at, ordinary, Utf8, Width);
        at += ordinary;
        LastCr = bytes[at - 1] == CrByte;
        continue;
      }
    }
    AddSixteen(bytes + at);
    at += 16;
  }
#endif
  for (; at < count && !Binary(); ++at) AddByte(bytes[at]);
}

#if defined(__SSE2__)
void FormFacts::AddSixteen(const std::uint8_t* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i endOfText = _mm_set1_epi8(EndOfTextByte);
  if (EndOfText) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, endOfText)) != 0xFFFF) ByteAfterEnd = true;
    return;
  }
  const unsigned stops = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, endOfText))));
  if (stops != 0) {
    // Rare: a file that is binary or ends here. Byte by byte.
    for (int byte = 0; byte < 16; ++byte) AddByte(bytes[byte]);
    return;
  }
  const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(CrByte))));
  const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(LfByte))));
  const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(block));
  Cr = Cr || crs != 0;
  Lf = Lf || lfs != 0;
  if (lfs & ~((crs << 1) | (LastCr ? 1u : 0u))) LoneLf = true;
  High = High || highs != 0;
  // A line byte in the middle of a sequence cuts it, as any byte below 80h does.
  if (Utf8.Valid && (highs != 0 || Utf8.Owed > 0)) CheckUtf8(bytes, 16, Utf8, Width);
  LastCr = (crs >> 15) != 0;
}
#endif

FileForm FormFacts::Form(bool utf8CommandLine) const {
  if (Binary()) return {.Binary = true};
  FileForm form;
  form.Ends = Cr ? LineEnds::Dos : Lf ? LineEnds::Unix : LineEnds::None;
  // The physical end may not cut a sequence.
  const bool valid = Utf8.Valid && Utf8.Owed == 0;
  if (utf8CommandLine && valid && (High || form.Ends != LineEnds::Dos)) form.Encoding = TextEncoding::Utf8;
  return form;
}

}  // namespace orvandl
