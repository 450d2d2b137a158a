// The DOS rules by which a search pattern's last component matches an 8.3 name.
#pragma once

#include <array>
#include <string_view>

namespace orvandl {

// A pattern's last component in its fixed-width form, made once for every name it is matched
// against. Name and extension are matched apart, divided at the "."; "?" matches any one
// character and also a missing one at the end of a shorter part; "*" matches the rest of its
// part; letters a to z match without regard to case.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern = {});
  // True when the upper-case 8.3 name (NAME or NAME.EXT) matches.
  bool Matches(std::string_view name) const;

 private:
  std::array<char, 11> Wanted;
  bool MatchesAll;
};

// The same, for one name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace orvandl
