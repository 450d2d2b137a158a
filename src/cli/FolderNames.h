// --names: the current folder as the program sees it, for mapping aliases back to host names.
#pragma once

#include "DosServices.h"
#include "ErrorTrap.h"

namespace orvandl {

// One line per entry of the current folder, in the order its aliases are numbered: the DOS name,
// the host name where it differs, <REP> for a folder, and the word for what searches skip
// (caché, hidden). Exit code 0.
[[noreturn]] void ShowNames(Trap& trap, DosServices& dos);

}  // namespace orvandl
