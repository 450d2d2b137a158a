// The bounded text and its helpers.
#include "Text.h"

#include <new>

namespace orvandl {

Text::Text(std::string_view bytes) { Append(bytes); }

Text& Text::Append(std::string_view tail) {
  // Bytes never exceeds MaxLength, so this subtraction cannot wrap: with 32,760 bytes held, a tail
  // of 7 fits and one of 8 raises 5.
  if (tail.size() > MaxLength - Bytes.size()) RaiseError(5);
  try {
    Bytes.append(tail);
  } catch (const std::bad_alloc&) {
    // A failed append leaves Bytes unchanged, so the text keeps its old content.
    RaiseError(14);
  }
  return *this;
}

Text Text::Left(long count) const {
  if (count < 0) RaiseError(5);
  // substr itself cuts a count past the end.
  return Text(View().substr(0, static_cast<std::size_t>(count)));
}

Text NumberToText(Int16 number) {
  std::string digits = std::to_string(number.Get());
  if (number.Get() >= 0) digits.insert(digits.begin(), ' ');
  return Text(digits);
}

Text UpperAtoZ(const Text& text) { return Text(UpperAtoZ(text.View())); }

}  // namespace orvandl
