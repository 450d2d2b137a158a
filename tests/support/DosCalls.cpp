// The one spelling of a path that the simulated DOS and its layers compare.
#include "DosCalls.h"

namespace orvandl {

std::string PathKey(std::string_view path) {
  std::string key;
  for (char c : path) {
    const bool separator = c == '\\' || c == '/';
    if (separator && !key.empty() && key.back() == '\\') continue;
    key.push_back(separator ? '\\' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  }
  return key;
}

}  // namespace orvandl
