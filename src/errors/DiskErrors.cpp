// The order in which a device failure's conditions are tested.
#include "DiskErrors.h"

#include "NumberedError.h"

namespace orvandl {

std::int16_t DiskErrorNumber(std::uint16_t conditions) {
  static constexpr struct { std::uint16_t Condition; std::int16_t Number; } order[] = {
      {DeviceCondition::SharedOrLocked, 70}, {DeviceCondition::WriteProtected, 70},
      {DeviceCondition::InvalidUnit, 68},    {DeviceCondition::OutOfPaper, 27},
      {DeviceCondition::WriteFault, 25},     {DeviceCondition::NotReady, 71},
      {DeviceCondition::UnknownMedium, 72},  {DeviceCondition::CharacterDeviceNotReady, 24},
  };
  for (const auto& row : order)
    if (conditions & row.Condition) return row.Number;
  return 57;
}

std::int16_t AccessDeniedNumber(const DosStatus& status) { return status.InUse() ? 70 : 75; }

void RaiseOnDeviceFailure(const DosStatus& status, std::source_location site) {
  if (status.Device != 0) RaiseError(DiskErrorNumber(status.Device), site);
  if (status.Code == DosCode::InsufficientMemory) RaiseError(7, site);
}

}  // namespace orvandl
