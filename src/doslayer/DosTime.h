// The date and time fields of a DOS directory entry.
#pragma once

#include <cstdint>

#include "HostPrimitives.h"

namespace orvandl {

struct DosTimestamp {
  std::uint16_t Date = 0;
  std::uint16_t Time = 0;
};

// The DOS date (years since 1980, month, day) and time (hours, minutes, seconds in steps of two)
// of a local calendar time. Outside the years a DOS date holds, 1980 to 2107, the nearest moment
// it holds: 1 January 1980 at midnight, or 31 December 2107 at 23:59:58.
DosTimestamp DosDateAndTime(const CalendarTime& local);

}  // namespace orvandl
