// DOS dates and times from local calendar times.
#include "DosTime.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Packs local calendar times into a DOS date and time and compares them with values built from the
// same bit fields. The rows cover an ordinary time, both ends of the range, times beyond them and
// a leap second.
TEST(DosTime, PacksTheCalendarTimeAndClampsToTheYearsADosDateHolds) {
  // Out of range, date and time are clamped together: 2108 becomes the last moment of 2107, not
  // midnight of that day. Seconds are halved, so 59 gives 29.
  const struct { CalendarTime local; std::uint16_t date; std::uint16_t time; } rows[] = {
      {{2024, 3, 15, 13, 45, 31}, (44 << 9) | (3 << 5) | 15, (13 << 11) | (45 << 5) | 15},
      {{1980, 1, 1, 0, 0, 0}, (1 << 5) | 1, 0},
      {{1980, 1, 1, 0, 0, 1}, (1 << 5) | 1, 0},
      {{2107, 12, 31, 23, 59, 59}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {{1979, 12, 31, 23, 59, 59}, (1 << 5) | 1, 0},
      {{1970, 1, 1, 0, 0, 0}, (1 << 5) | 1, 0},
      {{2108, 1, 1, 0, 0, 0}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {{2000, 2, 29, 12, 0, 60}, (20 << 9) | (2 << 5) | 29, (12 << 11) | 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.local.Year);
    const DosTimestamp stamp = DosDateAndTime(row.local);
    EXPECT_EQ(row.date, stamp.Date);
    EXPECT_EQ(row.time, stamp.Time);
  }
}

}  // namespace
}  // namespace orvandl
