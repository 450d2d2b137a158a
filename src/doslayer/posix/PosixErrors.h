// The DOS answer of each POSIX error number.
#pragma once

#include <cstdint>

#include "DosStatus.h"

namespace orvandl {

// What the program was doing when the host refused: a lack of space means something else when a
// directory entry is made than when bytes are written.
enum class HostOperation : std::uint8_t { Look, MakeEntry, Change, Transfer };

// The DOS answer for a host error number. A lack of space while transferring bytes is not a
// failure of its own (the caller reports fewer bytes transferred); it comes back as AccessDenied here.
DosStatus HostFailure(int error, HostOperation operation);

// ENOSPC, EDQUOT, EFBIG: the disk or the file's allowed size is full.
bool LackOfSpace(int error);

}  // namespace orvandl
