// The DOS answer of each Win32 error code: the one its POSIX twin gets, and DOS's own device
// failures (codes 19 to 34) as DOS reported them.
#include "WindowsErrors.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// A row passes an error together with the operation that met it, because the error alone does not
// settle the answer: ERROR_DISK_FULL while making an entry expects CannotMakeEntry, but during a
// transfer it expects the plain access denial.
TEST(HostFailure, GivesTheDosAnswerOfEachWin32Error) {
  const DosStatus denied = DosAnswer::AccessDenied;
  // This has the same code as an access denial and differs in its reason, so a test of the code
  // alone could not tell a full directory or disk from a refusal.
  const DosStatus noEntry = DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry);
  // Keeps the device rows short. Several errors share one condition: a drive that is not ready,
  // holds the wrong disk or no medium, or is no longer connected expects NotReady, while CRC,
  // seek, sector and read errors expect OtherFailure. A write fault keeps a condition of its own.
  const auto device = [](std::uint16_t condition) { return DosStatus::DeviceFailure(condition); };
  const struct {
    DWORD error;
    HostOperation operation;
    DosStatus answer;
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, HostOperation::Look, DosAnswer::FileNotFound},
      {ERROR_PATH_NOT_FOUND, HostOperation::Look, DosAnswer::PathNotFound},
      {ERROR_INVALID_NAME, HostOperation::Look, DosAnswer::PathNotFound},
      {ERROR_DIRECTORY, HostOperation::Look, DosAnswer::PathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, HostOperation::Look, DosAnswer::PathNotFound},
      {ERROR_BAD_NETPATH, HostOperation::Look, DosAnswer::PathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, HostOperation::Look, DosAnswer::TooManyOpenFiles},
      {ERROR_NOT_ENOUGH_MEMORY, HostOperation::Transfer, DosAnswer::OutOfMemory},
      {ERROR_ACCESS_DENIED, HostOperation::Change, denied},
      {ERROR_NETWORK_ACCESS_DENIED, HostOperation::Change, denied},
      {ERROR_FILE_EXISTS, HostOperation::MakeEntry, denied},
      {ERROR_PRIVILEGE_NOT_HELD, HostOperation::Change, denied},
      {ERROR_CANT_ACCESS_FILE, HostOperation::Look, denied},
      {ERROR_STOPPED_ON_SYMLINK, HostOperation::Look, denied},
      {ERROR_SHARING_VIOLATION, HostOperation::Look, DosAnswer::InUse},
      {ERROR_LOCK_VIOLATION, HostOperation::Transfer, DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation)},
      {ERROR_DISK_FULL, HostOperation::MakeEntry, noEntry},
      {ERROR_DISK_QUOTA_EXCEEDED, HostOperation::MakeEntry, noEntry},
      {ERROR_DISK_FULL, HostOperation::Transfer, denied},
      {ERROR_NOT_SAME_DEVICE, HostOperation::Change, DosStatus::Failure(DosCode::NotSameDevice)},
      {ERROR_WRITE_PROTECT, HostOperation::Change, device(DeviceCondition::WriteProtected)},
      {ERROR_BAD_UNIT, HostOperation::Look, device(DeviceCondition::InvalidUnit)},
      {ERROR_NOT_READY, HostOperation::Look, device(DeviceCondition::NotReady)},
      {ERROR_CRC, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_SEEK, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_NOT_DOS_DISK, HostOperation::Look, device(DeviceCondition::UnknownMedium)},
      {ERROR_SECTOR_NOT_FOUND, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_OUT_OF_PAPER, HostOperation::Transfer, device(DeviceCondition::OutOfPaper)},
      {ERROR_WRITE_FAULT, HostOperation::Transfer, device(DeviceCondition::WriteFault)},
      {ERROR_READ_FAULT, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_GEN_FAILURE, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_WRONG_DISK, HostOperation::Look, device(DeviceCondition::NotReady)},
      {ERROR_NO_MEDIA_IN_DRIVE, HostOperation::Look, device(DeviceCondition::NotReady)},
      {ERROR_DEV_NOT_EXIST, HostOperation::Look, device(DeviceCondition::NotReady)},
      {ERROR_DEVICE_NOT_CONNECTED, HostOperation::Look, device(DeviceCondition::NotReady)},
      {ERROR_UNRECOGNIZED_MEDIA, HostOperation::Look, device(DeviceCondition::UnknownMedium)},
      {ERROR_IO_DEVICE, HostOperation::Transfer, device(DeviceCondition::OtherFailure)},
      {ERROR_INVALID_PARAMETER, HostOperation::Look, device(DeviceCondition::OtherFailure)},
  };
  for (const auto& row : rows) {
    // The number identifies the row, since the table has no names. The two ERROR_DISK_FULL rows
    // therefore trace alike, and the expected reason in the failure message tells which of them it
    // was.
    SCOPED_TRACE(testing::Message() << "Win32 error " << row.error);
    const DosStatus answer = HostFailure(row.error, row.operation);
    // The three parts are compared one by one, so a failure names the part that differs.
    EXPECT_EQ(row.answer.Code, answer.Code);
    EXPECT_EQ(row.answer.Reason, answer.Reason);
    // For the device rows this is the comparison that separates one failure from another, such as
    // WriteProtected from NotReady. For the other rows it checks that an ordinary refusal carries
    // no device condition beyond what its expected answer has.
    EXPECT_EQ(row.answer.Device, answer.Device);
  }
}

}  // namespace
}  // namespace orvandl
