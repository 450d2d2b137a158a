// errno is translated in this one place.
#include "PosixErrors.h"

#include <cerrno>

namespace orvandl {

// Write and Close ask this before HostFailure, which knows no full disk: EFBIG, for one, would
// come back from there as AccessDenied instead of their DiskFull.
bool LackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

DosStatus HostFailure(int error, HostOperation operation) {
  switch (error) {
    case ENOENT: return DosAnswer::FileNotFound;
    case ENOMEM: return DosAnswer::OutOfMemory;
    case ENOTDIR:
    case ENAMETOOLONG: return DosAnswer::PathNotFound;
    case EMFILE:
    case ENFILE: return DosAnswer::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case EFBIG: return DosAnswer::AccessDenied;
    case EBUSY:
    case ETXTBSY: return DosAnswer::InUse;
    case EAGAIN: return DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation);
    case ENOSPC:
    case EDQUOT:
      // Only here does the operation change the answer: ENOSPC from CreateFile's openat arrives as
      // MakeEntry and gives CannotMakeEntry below.
      if (operation == HostOperation::Transfer) return DosAnswer::AccessDenied;
      return DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry);
    case EXDEV: return DosStatus::Failure(DosCode::NotSameDevice);
    case EROFS: return DosStatus::DeviceFailure(DeviceCondition::WriteProtected);
    case ENXIO:
    case ENODEV: return DosStatus::DeviceFailure(DeviceCondition::NotReady);
#if defined(ENOMEDIUM)
    case ENOMEDIUM: return DosStatus::DeviceFailure(DeviceCondition::NotReady);
#endif
#if defined(EMEDIUMTYPE)
    case EMEDIUMTYPE: return DosStatus::DeviceFailure(DeviceCondition::UnknownMedium);
#endif
    // Every number not listed ends here, EIO and even 0 among them, so call this only after a
    // failure, with errno saved before any close. Exchange's EINVAL lands here too, so its caller
    // has supported to tell that case apart.
    default: return DosStatus::DeviceFailure(DeviceCondition::OtherFailure);
  }
}

}  // namespace orvandl
