// Device failures and the host's lack of memory, raised at once by their numbers.
#include "DiskErrors.h"

#include <gtest/gtest.h>

#include "RaisedNumber.h"

namespace orvandl {
namespace {

namespace C = DeviceCondition;

// One bit at a time, so a wrong number here points at the mapping itself and not at the order in
// which the bits are looked at.
TEST(DiskErrorNumber, EachConditionAloneGivesItsNumber) {
  const struct { std::uint16_t condition; std::int16_t number; } rows[] = {
      {C::SharedOrLocked, 70}, {C::WriteProtected, 70},          {C::InvalidUnit, 68},
      {C::OutOfPaper, 27},     {C::WriteFault, 25},              {C::NotReady, 71},
      {C::UnknownMedium, 72},  {C::CharacterDeviceNotReady, 24}, {C::OtherFailure, 57},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.condition);
    EXPECT_EQ(row.number, DiskErrorNumber(row.condition));
  }
}

// Several bits may be set at once, and the number comes from the bit ranked highest, not from the
// lowest number. Neighbouring pairs pin the ranking: write fault with not ready gives 25, not
// ready with unknown medium gives 71, unknown medium with character device not ready gives 72.
TEST(DiskErrorNumber, TheFirstConditionInTheTablesOrderGivesTheNumber) {
  const struct { std::uint16_t conditions; std::int16_t number; } rows[] = {
      {C::SharedOrLocked | C::WriteProtected | C::NotReady, 70},
      {C::WriteProtected | C::InvalidUnit, 70},
      {C::InvalidUnit | C::OutOfPaper | C::NotReady, 68},
      {C::InvalidUnit | C::OutOfPaper | C::OtherFailure, 68},
      {C::OutOfPaper | C::WriteFault, 27},
      {C::WriteFault | C::NotReady, 25},
      {C::NotReady | C::UnknownMedium, 71},
      {C::NotReady | C::UnknownMedium | C::CharacterDeviceNotReady, 71},
      {C::UnknownMedium | C::CharacterDeviceNotReady, 72},
      {C::CharacterDeviceNotReady | C::OtherFailure, 24},
      {C::OtherFailure, 57},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.conditions);
    EXPECT_EQ(row.number, DiskErrorNumber(row.conditions));
    // Raising from a status has to agree with the direct lookup for the same bits.
    EXPECT_EQ(row.number, RaisedNumber([&] { RaiseOnDeviceFailure(DosStatus::DeviceFailure(row.conditions)); }));
  }
}

// RaisedNumber gives 0 when nothing was raised. Access denied and too many open files are answers
// left to the caller, while insufficient memory raises 7 although it is built with Failure and not
// DeviceFailure.
TEST(RaiseOnDeviceFailure, RaisesADevicesNumberOrSevenForMemoryAndNothingForAnAnswer) {
  const struct { DosStatus status; std::int16_t number; } rows[] = {
      {DosStatus{}, 0},
      {DosStatus::Failure(DosCode::AccessDenied), 0},
      {DosStatus::Failure(DosCode::TooManyOpenFiles), 0},
      {DosStatus::Failure(DosCode::InsufficientMemory), 7},
      {DosStatus::DeviceFailure(C::OtherFailure), 57},
      {DosStatus::DeviceFailure(C::WriteProtected), 70},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.number, RaisedNumber([&] { RaiseOnDeviceFailure(row.status); }));
  }
}

}  // namespace
}  // namespace orvandl
