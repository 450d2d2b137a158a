// Signals acted on as their default action would, from a handler or from the program.
#pragma once

#include <signal.h>

namespace orvandl {

// Raises signal with its default action, unblocked; the action it had is kept in previous when
// that is not null. Returns only for a signal whose default does not end the process (a stop,
// once continued). Fit for a signal handler.
void RaiseByDefault(int signal, struct sigaction* previous);

}  // namespace orvandl
