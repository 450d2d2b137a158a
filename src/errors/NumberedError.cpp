// Raising numbered errors, and the address that names a raise site.
#include "NumberedError.h"

#include <cstdio>
#include <string_view>

namespace orvandl {

void RaiseError(std::int16_t number, std::source_location site) {
  throw NumberedError{number, site};
}

std::string FaultAddress(const std::source_location& site) {
  std::string_view file = site.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // FNV-1a folded to 16 bits: the same file gives the same segment on every build.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  const unsigned segment = ((hash >> 16) ^ hash) & 0xFFFFu;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, static_cast<unsigned>(site.line() & 0xFFFFu));
  return text;
}

}  // namespace orvandl
