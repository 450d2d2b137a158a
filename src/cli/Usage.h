// The help screen, the one-line messages, and the banner.
#pragma once

#include <functional>

#include "DosServices.h"
#include "ErrorTrap.h"
#include "Text.h"

namespace orvandl {

// The banner line, also the first line of the help screen.
Text Banner();

// Prints the message alone, or the help screen when it is empty, then the host's own lines on
// standard error when hostLines is given, and ends the program: exit code 0 after the help
// screen, 1 after a message.
[[noreturn]] void ShowUsage(Trap& trap, DosServices& dos, const Text& message,
                            const std::function<void()>& hostLines = {});

// Prints the banner line alone and ends the program with exit code 0.
[[noreturn]] void ShowVersion(Trap& trap, DosServices& dos);

}  // namespace orvandl
