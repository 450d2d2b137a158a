// A file's form, learned from its bytes as they are read: binary or text, and then its line ends
// and its encoding, each on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ByteScan.h"
#include "Utf8Check.h"

namespace orvandl {

// Dos: a CR stands in the end of text (the text before the first 1Ah); a CR ends a line, an LF is
// kept in it. Unix: no CR, an LF ends a line. None: neither, one line without an end.
enum class LineEnds : std::uint8_t { Dos, Unix, None };

enum class TextEncoding : std::uint8_t { Cp850, Utf8 };

struct FileForm {
  // A NUL anywhere, or a byte other than 1Ah after the first 1Ah: never written.
  bool Binary = false;
  LineEnds Ends = LineEnds::Dos;
  TextEncoding Encoding = TextEncoding::Cp850;

  friend bool operator==(const FileForm&, const FileForm&) = default;
};

// What a file's bytes have shown so far, given in their order: by the line reader as it decides
// them, or in blocks as they come. UTF-8 is checked strictly: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut by a line byte or by the end of text.
class FormFacts {
 public:
  // The widest vectors the processor has, or sixteen bytes (the tests' choice).
  explicit FormFacts(VectorWidth width = VectorWidth::Widest) : Width(width) {}

  // Bytes of which none is a NUL, LF, CR or 1Ah; high tells that one of them is 80h or more.
  void AddPlain(const std::uint8_t* bytes, std::size_t count, bool high);
  // Whole lines each ended by CR LF, with no other NUL, LF, CR or 1Ah.
  void AddPlainLines(const std::uint8_t* bytes, std::size_t count, bool high);
  // Whole lines each ended by LF alone, with no other NUL, LF, CR or 1Ah.
  void AddUnixLines(const std::uint8_t* bytes, std::size_t count, bool high);
  // One NUL, LF or CR, as the line reader met it.
  void AddLineByte(std::uint8_t byte);
  // Any bytes, the first 1Ah and what follows it included: sixteen at a time where they are plain,
  // and 64 at a time where they tell nothing new. Once a CR is known the file has DOS lines
  // whatever follows, so from then on a block no longer looks for an LF alone: MixedEnds learns
  // that from lines read.
  void AddBlock(const std::uint8_t* bytes, std::size_t count);

  // Known already, whatever follows.
  bool Binary() const { return Nul || ByteAfterEnd; }
  // DOS lines that also hold an LF with no CR before it, as far as the lines read have shown.
  bool MixedEnds() const { return Cr && LoneLf; }
  bool HighSeen() const { return High; }
  // No byte so far rules UTF-8 out.
  bool Utf8Possible() const { return Utf8.Valid; }
  // The form of a file whose bytes have all been given. Under a command line that came as UTF-8,
  // a text is UTF-8 when it is valid UTF-8 and either holds a byte of 80h or more or does not
  // have DOS lines; every other text is CP850.
  FileForm Form(bool utf8CommandLine) const;

 private:
  void AddByte(std::uint8_t byte);
  // Sixteen bytes that may tell something new, where the processor has SSE2: after the first
  // 1Ah, whether one of them is another byte; with a NUL or 1Ah among them, byte by byte;
  // otherwise their line bytes and high bytes at once.
  void AddSixteen(const std::uint8_t* bytes);

  VectorWidth Width;

  bool Nul = false;
  bool Cr = false;
  bool Lf = false;
  bool LoneLf = false;
  bool High = false;
  // The sequence under way, if any, is checked on as the bytes given next come.
  Utf8Progress Utf8;
  // The first 1Ah has been met; and a byte other than 1Ah after it.
  bool EndOfText = false;
  bool ByteAfterEnd = false;
  // The byte given last was a CR, so an LF now is not alone.
  bool LastCr = false;
};

}  // namespace orvandl
