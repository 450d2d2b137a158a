// Packing a calendar time into DOS's two 16-bit fields.
#include "DosTime.h"

namespace orvandl {

DosTimestamp DosDateAndTime(const CalendarTime& local) {
  if (local.Year < 1980) return {(1 << 5) | 1, 0};
  if (local.Year > 2107) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  return {static_cast<std::uint16_t>(((local.Year - 1980) << 9) | (local.Month << 5) | local.Day),
          static_cast<std::uint16_t>((local.Hour << 11) | (local.Minute << 5) | (local.Second / 2))};
}

}  // namespace orvandl
