// Failures that a drive or device reports, the host's lack of memory and refused accesses,
// turned into their numbered error at once.
#pragma once

#include <cstdint>
#include <source_location>

#include "DosServices.h"

namespace orvandl {

// The number of a device failure: the first of its conditions, in the order shared or locked 70,
// write-protected 70, invalid unit 68, out of paper 27, write fault 25, not ready 71, medium not
// recognised 72, character device not ready 24, anything else 57.
std::int16_t DiskErrorNumber(std::uint16_t conditions);

// The number of an access that was refused (AccessDenied): 70 when another program has the file
// in use or locked, 75 otherwise.
std::int16_t AccessDeniedNumber(const DosStatus& status);

// Raises the device failure's number when status reports one, and 7 when the host ran out of
// memory (no caller has a number of its own for that); otherwise returns.
void RaiseOnDeviceFailure(const DosStatus& status,
                          std::source_location site = std::source_location::current());

}  // namespace orvandl
