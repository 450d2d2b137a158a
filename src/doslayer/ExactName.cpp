// A search for one name looks it up at once instead of matching every name of its directory.
#include "ExactName.h"

namespace orvandl {

std::optional<std::string> ExactName(std::string_view pattern) {
  if (pattern.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  const auto part = [](std::string_view text, std::size_t width) {
    text = text.substr(0, width);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
  };
  const std::size_t dot = pattern.find('.');
  std::string name = part(pattern.substr(0, dot), 8);
  if (dot != std::string_view::npos) {
    const std::string extension = part(pattern.substr(dot + 1), 3);
    if (!extension.empty()) name += "." + extension;
  }
  return name;
}

}  // namespace orvandl
