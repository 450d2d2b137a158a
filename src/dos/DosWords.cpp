// The path and letter words shared by every subsystem.
#include "DosWords.h"

namespace orvandl {

std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string UpperAtoZ(std::string_view text) {
  std::string raised(text);
  for (char& c : raised) c = UpperAtoZ(c);
  return raised;
}

}  // namespace orvandl
