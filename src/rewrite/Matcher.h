// The search text as the lines' matching copies meet it: a to z and the 32 accented letters of
// code page 850 raised, byte by byte in a CP850 text, code point by code point in a UTF-8 one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ByteScan.h"
#include "FileForm.h"
#include "Text.h"

namespace orvandl {

// An occurrence of the search text in a line: its 1-based position, 0 for none, and the number of
// the line's bytes it covers (in UTF-8, ÿ, ª and º take two bytes where Y, A and O take one).
struct Occurrence {
  std::size_t Position = 0;
  std::size_t Length = 0;

  explicit operator bool() const { return Position != 0; }
};

class Matcher {
 public:
  // The search text folded as the lines' copies are, for lines in that encoding. A UTF-8 search
  // text that is not valid UTF-8 is found nowhere.
  Matcher(const Text& sought, TextEncoding encoding);

  // The first occurrence in the line's matching copy, found without building the copy: every
  // line of every file goes through here. slack: how many bytes after the line may be read. An
  // occurrence in UTF-8 starts and ends between code points.
  // from: no occurrence begins before it.
  Occurrence Find(std::string_view line, std::size_t slack = 0, std::size_t from = 0) const;
  // The same for plain lines taken together (ChannelTable::PlainLines), none when none holds the
  // text. A text without line bytes cannot match across a line end, so the first occurrence in
  // the block is the one in the first line that holds it; a text with one is in no plain line.
  Occurrence FindInPlainLines(std::string_view lines) const;
  // The same where a scan of the lines found the places of Pairs() in them: only those are
  // looked at, and what lies past the scan's reach.
  Occurrence FindInPlainLines(std::string_view lines, const PairPlaces& places) const;
  // The same for plain lines of which a search of the same folded text in plain ASCII found none
  // (a CP850 search of text alike): what is left are the occurrences that hold the two-byte form
  // of a letter the text folds to from one (ÿ, ª and º), so only the places of those are looked at.
  Occurrence FindInPlainLinesBeyondAscii(std::string_view lines) const;
  // The bytes that begin an occurrence, for a scan of plain lines that looks for them on its way
  // (ChannelTable::PlainLines), when an occurrence can be in plain lines and not in every line.
  bool PairsInPlainLines() const { return Usable && FoundInPlainLines && !Pattern.empty(); }
  PairSpec Pairs() const { return {Firsts, Seconds, Distance}; }

  bool Findable() const { return Usable; }
  // The most bytes of a line that an occurrence can cover.
  std::size_t LongestOccurrence() const { return Longest; }
  bool HoldsLf() const { return Pattern.find('\n') != std::string::npos; }
  // The folded text, which decides whether two matchers find the same plain-ASCII occurrences.
  const std::string& Folded() const { return Pattern; }

 private:
  std::size_t Utf8OccurrenceAt(std::string_view line, std::size_t start) const;
  // The occurrence that begins at start, where its first byte and its byte Distance further on
  // are of the pair; none there otherwise.
  Occurrence OccurrenceAt(std::string_view line, std::size_t start) const;

  TextEncoding Encoding;
  std::string Pattern;
  bool Usable = true;
  bool FoundInPlainLines = true;
  std::size_t Longest = 0;
  // The bytes that can stand at an occurrence's start, and Distance bytes further on.
  ByteSet Firsts;
  ByteSet Seconds;
  std::size_t Distance = 0;
  // The two bytes of each form of more than one byte that the text's plain ASCII letters have
  // (ÿ, ª and º): one of them stands in every occurrence that is not plain ASCII.
  ByteSet LongFormFirsts;
  ByteSet LongFormSeconds;
};

// The bytes of a line that an occurrence covers are all below 80h: plain ASCII, which both
// encodings fold alike.
bool PlainAscii(std::string_view bytes);

}  // namespace orvandl
