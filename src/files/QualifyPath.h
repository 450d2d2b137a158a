// Every name handed to the system, in its fully qualified upper-case 8.3 form.
#pragma once

#include <cstddef>

#include "DosServices.h"
#include "Text.h"

namespace orvandl {

struct QualifiedName {
  Text QualifiedPath;
  // 1-based position at which the last component begins; QualifiedPath.Length() + 1 when the
  // path ends in a separator and the last component is empty.
  std::size_t NameStart = 1;
  // A "*" or "?" in the last component.
  bool HasWildcard = false;
};

// Raises 64 for a name it refuses, 68 for a drive that does not exist, and device failures.
QualifiedName QualifyPath(DosServices& dos, const Text& name);

}  // namespace orvandl
