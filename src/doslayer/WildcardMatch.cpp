// Matching through the fixed-width form of a name: 8 name and 3 extension positions.
#include "WildcardMatch.h"

#include <array>

namespace orvandl {
namespace {

using Template = std::array<char, 11>;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Fills one part (name or extension) of the fixed-width form; "*" fills the rest with "?".
void FillPart(std::string_view part, char* field, std::size_t width) {
  std::size_t i = 0;
  for (char c : part) {
    if (i == width) break;
    if (c == '*') {
      while (i < width) field[i++] = '?';
      break;
    }
    field[i++] = Upper(c);
  }
  while (i < width) field[i++] = ' ';
}

Template FixedWidth(std::string_view text) {
  Template form;
  const auto dot = text.find('.');
  FillPart(text.substr(0, dot), form.data(), 8);
  FillPart(dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1), form.data() + 8, 3);
  return form;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) : Wanted(FixedWidth(pattern)) {
  MatchesAll = true;
  for (const char c : Wanted) MatchesAll = MatchesAll && c == '?';
}

bool WildcardPattern::Matches(std::string_view name) const {
  if (MatchesAll) return true;
  const Template found = FixedWidth(name);
  for (std::size_t i = 0; i < Wanted.size(); ++i)
    if (Wanted[i] != '?' && Wanted[i] != found[i]) return false;
  return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) { return WildcardPattern(pattern).Matches(name); }

}  // namespace orvandl
