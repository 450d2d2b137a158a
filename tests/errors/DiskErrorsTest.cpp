// Device failures and the host's lack of memory, raised at once by their numbers.
#include "DiskErrors.h"

#include <gtest/gtest.h>

#include "RaisedNumber.h"

namespace orvandl {
namespace {

TEST(RaiseOnDeviceFailure, RaisesADevicesNumberOrSevenForMemoryAndNothingForAnAnswer) {
  const struct { DosStatus status; std::int16_t number; } rows[] = {
      {DosStatus{}, 0},
      {DosStatus::Failure(DosCode::AccessDenied), 0},
      {DosStatus::Failure(DosCode::TooManyOpenFiles), 0},
      {DosStatus::Failure(DosCode::InsufficientMemory), 7},
      {DosStatus::DeviceFailure(DeviceCondition::OtherFailure), 57},
      {DosStatus::DeviceFailure(DeviceCondition::WriteProtected), 70},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.number, RaisedNumber([&] { RaiseOnDeviceFailure(row.status); }));
  }
}

}  // namespace
}  // namespace orvandl
