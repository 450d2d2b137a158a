// The one 8.3 name that a pattern without wildcards matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvandl {

// The name a pattern's last component matches when it holds no "*" or "?": its name part kept to
// 8 characters and its extension to 3, trailing blanks of each left out, as the match compares
// them. Nothing for a pattern with wildcards: it may match many names.
std::optional<std::string> ExactName(std::string_view pattern);

}  // namespace orvandl
