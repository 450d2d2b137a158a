// The parts of the service types that hold no host behaviour.
#include "DosServices.h"

#include <algorithm>

namespace orvandl {

std::string SearchBlock::FoundName() const {
  const auto end = std::find(Name.begin(), Name.end(), '\0');
  return std::string(Name.begin(), end);
}

void SearchBlock::SetFoundName(std::string_view name) {
  Name.fill('\0');
  std::copy_n(name.begin(), std::min(name.size(), Name.size() - 1), Name.begin());
}

}  // namespace orvandl
