// Every name handed to the system, in its fully qualified upper-case 8.3 form.
#pragma once

#include <cstddef>
#include <cstdint>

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

// What QualifyPath gives for a bare name put after the prefix whose qualification holds sibling:
// the folder of sibling as it stands, then the name by the same rules. The drive and its current
// directory are not asked again: a name that a search of that folder gave is qualified once.
// Raises 64 for a name it refuses.
QualifiedName QualifyInFolder(const QualifiedName& sibling, std::string_view name);

// A character that no component of a DOS name may hold: a control character or one of "+,:;<=>[]|.
bool ForbiddenInName(char c);

// Why a name is refused with 64, for the line that explains it.
struct NameRefusal {
  enum class Reason : std::uint8_t { None, TooLong, WorkingFolderTooLong, BadName, AboveRoot };
  Reason Why = Reason::None;
  // TooLong, WorkingFolderTooLong: the length the qualified path reaches.
  std::size_t Length = 0;
  // BadName, AboveRoot: the component as the name has it, and the qualified folder that holds it.
  Text Component;
  Text Folder;
};

// The steps of QualifyPath, telling why it refuses the name with 64 instead of raising it; Why
// None when it takes the name. Raises 68 and device failures as QualifyPath does.
NameRefusal WhyRefused(DosServices& dos, const Text& name);

}  // namespace orvandl
