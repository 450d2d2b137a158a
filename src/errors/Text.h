// Text: code page 850 bytes, 0 to 32,767 of them, with the program's substring rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "DosWords.h"
#include "Int16.h"

namespace orvandl {

// The bound lives in the type: building a text longer than MaxLength raises 5 ("Appel de fonction
// interdit"), running out of memory while building one raises 14 ("Espace de chaîne saturé.").
// Positions count from 1. Left gives at most what the text holds: a count larger than the text
// gives the whole text; a negative count raises 5. Comparison is byte for byte.
class Text {
 public:
  static constexpr std::size_t MaxLength = 32767;

  Text() = default;
  Text(std::string_view bytes);
  Text(const char* bytes) : Text(std::string_view(bytes)) {}

  std::size_t Length() const { return Bytes.size(); }
  bool Empty() const { return Bytes.empty(); }
  // The bytes as the system sees them.
  const std::string& Str() const { return Bytes; }
  std::string_view View() const { return Bytes; }
  // The byte at 1-based position; the caller keeps it within 1..Length().
  unsigned char At(std::size_t position) const { return static_cast<unsigned char>(Bytes[position - 1]); }

  // Empties the text and keeps its storage, so that a text filled again and again (the line being
  // read) is not allocated anew each time.
  void Clear() { Bytes.clear(); }

  Text& operator+=(const Text& tail) { return Append(tail.View()); }
  Text& Append(std::string_view tail);
  Text& Append(char byte) { return Append(std::string_view(&byte, 1)); }
  friend Text operator+(Text head, const Text& tail) { return head += tail; }

  Text Left(long count) const;

  friend bool operator==(const Text& a, const Text& b) = default;

 private:
  std::string Bytes;
};

// The report line's number: decimal digits, a blank before zero or a positive number, "-" before
// a negative one.
Text NumberToText(Int16 number);

// The command text's and qualified paths' rule: a to z raised, every other byte as it is (the
// same rule for bytes and strings is UpperAtoZ of DosWords.h).
Text UpperAtoZ(const Text& text);

}  // namespace orvandl
