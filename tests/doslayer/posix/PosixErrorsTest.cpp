// The DOS answer of each host error number.
#include "PosixErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace orvandl {
namespace {

// Maps host error numbers to the three-part answer a DOS program gets: a code, a reason and a
// device condition. HostFailure takes the error together with the operation that met it, and the
// table lists such pairs with their expected answers. LackOfSpace is a separate yes or no for
// errors that mean no more bytes fit.
TEST(HostFailure, GivesTheDosAnswerOfEachHostError) {
  const DosStatus denied = DosStatus::Failure(DosCode::AccessDenied);
  // The code is the same as in denied; only the reason tells an entry that could not be made from
  // a plain refusal.
  const DosStatus noEntry = DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry);
  const struct {
    int error;
    HostOperation operation;
    DosStatus answer;
  } rows[] = {
      {ENOENT, HostOperation::Look, DosStatus::Failure(DosCode::FileNotFound)},
      {ENOMEM, HostOperation::Look, DosStatus::Failure(DosCode::InsufficientMemory)},
      {ENOMEM, HostOperation::Transfer, DosStatus::Failure(DosCode::InsufficientMemory)},
      {ENOTDIR, HostOperation::Look, DosStatus::Failure(DosCode::PathNotFound)},
      {ENAMETOOLONG, HostOperation::Look, DosStatus::Failure(DosCode::PathNotFound)},
      {EMFILE, HostOperation::Look, DosStatus::Failure(DosCode::TooManyOpenFiles)},
      {ENFILE, HostOperation::Look, DosStatus::Failure(DosCode::TooManyOpenFiles)},
      {EACCES, HostOperation::Change, denied},
      {EPERM, HostOperation::Change, denied},
      {EISDIR, HostOperation::Look, denied},
      {ELOOP, HostOperation::Look, denied},
      {EBUSY, HostOperation::Change, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation)},
      {ETXTBSY, HostOperation::Change, DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation)},
      {ENOSPC, HostOperation::MakeEntry, noEntry},
      {EDQUOT, HostOperation::MakeEntry, noEntry},
      {EROFS, HostOperation::Change, DosStatus::DeviceFailure(DeviceCondition::WriteProtected)},
      {EIO, HostOperation::Transfer, DosStatus::DeviceFailure(DeviceCondition::OtherFailure)},
      {ESTALE, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::OtherFailure)},
      {ENOMEDIUM, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {ENXIO, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {ENODEV, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::NotReady)},
      {EMEDIUMTYPE, HostOperation::Look, DosStatus::DeviceFailure(DeviceCondition::UnknownMedium)},
      {EXDEV, HostOperation::Change, DosStatus::Failure(DosCode::NotSameDevice)},
  };
  for (const auto& row : rows) {
    // Names the error but not the operation, so the two ENOMEM rows show the same trace.
    SCOPED_TRACE(std::strerror(row.error));
    const DosStatus answer = HostFailure(row.error, row.operation);
    // All three parts are compared because several rows share AccessDenied: EBUSY differs from
    // EACCES only by its SharingViolation reason.
    EXPECT_EQ(row.answer.Code, answer.Code);
    EXPECT_EQ(row.answer.Reason, answer.Reason);
    EXPECT_EQ(row.answer.Device, answer.Device);
  }
}

TEST(LackOfSpace, IsAFullDiskOrAFileAtItsAllowedSize) {
  // EFBIG counts although the disk may have room, since the file itself may not grow; ENOMEM is a
  // lack of memory, not of disk.
  for (const int error : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(LackOfSpace(error)) << std::strerror(error);
  for (const int error : {EIO, EACCES, ENOMEM}) EXPECT_FALSE(LackOfSpace(error)) << std::strerror(error);
}

}  // namespace
}  // namespace orvandl
