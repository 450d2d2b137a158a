// The mode a replaced file takes, and when a takeover counts as exact.
#include "PosixAccess.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Pins two rules on access: which mode bits a replaced file ends up with, and whether the host
// granted exactly the owner, group and mode asked for. In both, the file type bits are left out
// while the permission and special bits count, so 0102750 gives 02750.
TEST(PosixAccess, TheModeAfterAReplacementIsTheOriginalsWithItsSpecialBits) {
  const struct { mode_t original; mode_t after; } rows[] = {
      {0100644, 0644}, {0100600, 0600}, {0104755, 04755}, {0102750, 02750}, {0101777, 01777}, {0100000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.original);
    EXPECT_EQ(row.after, ModeAfterReplacement(row.original));
  }
}

TEST(PosixAccess, ATakeoverIsExactOnlyWhenOwnerGroupAndEveryModeBitHeld) {
  const PosixAccess wanted{1000, 100, 0102750, "", {}, 0};
  // Wider is as inexact as narrower: 02755 against the wanted 02750 fails.
  const struct { const char* name; uid_t owner; gid_t group; mode_t mode; bool exact; } rows[] = {
      {"all held", 1000, 100, 0102750, true},
      {"the file type bits do not count", 1000, 100, 02750, true},
      {"set-group-id dropped by the host", 1000, 100, 0100750, false},
      {"another owner", 0, 100, 0102750, false},
      {"another group", 1000, 0, 0102750, false},
      {"wider", 1000, 100, 0102755, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.exact, TookOverExactly(wanted, row.owner, row.group, row.mode));
  }
}

}  // namespace
}  // namespace orvandl
