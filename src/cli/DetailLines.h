// The line on standard error that follows an error line or a usage message: what the host saw,
// in the user's language, with what to do where one thing does.
#pragma once

#include <cstdint>

#include "Driver.h"
#include "DosServices.h"

namespace orvandl {

// The detail line of a numbered error that the trap reports, from what the run was doing and
// what the host saw. May raise; the trap then leaves the detail out.
void WriteErrorDetail(DosServices& dos, RunState& run, std::int16_t number);

// The detail lines of the usage messages: a missing replacement, a specification that leads to
// no file (why: a folder on the way, a long name typed instead of its alias, a link, ...).
void WriteMissingParameterDetail(DosServices& dos);
void WritePathNotFoundDetail(DosServices& dos, RunState& run);

}  // namespace orvandl
