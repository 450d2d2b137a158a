// The DOS rules by which a search pattern's last component matches an 8.3 name.
#pragma once

#include <string_view>

namespace orvandl {

// True when the upper-case 8.3 name (NAME or NAME.EXT) matches the pattern's last component.
// Name and extension are matched apart, divided at the "."; "?" matches any one character and
// also a missing one at the end of a shorter part; "*" matches the rest of its part; letters a
// to z match without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace orvandl
