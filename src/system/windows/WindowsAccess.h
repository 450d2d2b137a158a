// A file's access on Windows, as the replacement carries it from the original to the work file.
#pragma once

#include "WindowsApi.h"

#include <cstdint>
#include <vector>

namespace orvandl {

struct WindowsAccess {
  // The security descriptor's owner, group and DACL, self-relative.
  std::vector<std::uint8_t> Descriptor;
  // The attributes a replaced file keeps (archive, hidden, system, not indexed).
  DWORD Attributes = 0;
};

}  // namespace orvandl
