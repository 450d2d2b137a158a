// The first line of a file too long for a text, found again for the line that explains error 5.
#pragma once

#include <cstddef>
#include <optional>

#include "DosServices.h"
#include "Text.h"

namespace orvandl {

struct LongLine {
  // Counted from 1, as the line reader takes lines.
  std::size_t Number = 0;
  // The bytes the line reader would store for it.
  std::size_t Length = 0;
  // It holds an LF: a file of DOS lines whose lines end in LF alone but for a stray CR.
  bool HoldsLf = false;
};

// The first line of the file longer than the 32,766 bytes a line may hold, read through channels
// of its own by the file's own line ends; nothing when every line fits. Raises what opening and reading it raise.
std::optional<LongLine> FirstLongLine(DosServices& dos, const Text& file);

}  // namespace orvandl
