// The parts of the service types that hold no host behaviour.
#include "DosServices.h"

#include <algorithm>

namespace orvandl {

// Moves names in and out of a search block's fixed 13-byte field, reading no further than its end
// when no NUL is there, and turns a service's answer into a host cause.
std::string SearchBlock::FoundName() const {
  const auto end = std::find(Name.begin(), Name.end(), '\0');
  return std::string(Name.begin(), end);
}

void SearchBlock::SetFoundName(std::string_view name) {
  Name.fill('\0');
  // At most 12 characters are copied, so ABCDEFGH.TXT just fits and the last NUL stays.
  std::copy_n(name.begin(), std::min(name.size(), Name.size() - 1), Name.begin());
}

HostCause CauseOfAnswer(const DosStatus& answer) {
  if (answer.Device) {
    if (answer.Device & DeviceCondition::SharedOrLocked) return HostCause::InUse;
    if (answer.Device & DeviceCondition::WriteProtected) return HostCause::ReadOnlyFileSystem;
    if (answer.Device & DeviceCondition::NotReady) return HostCause::NoMedium;
    if (answer.Device & DeviceCondition::UnknownMedium) return HostCause::UnknownMedium;
    return HostCause::InputOutput;
  }
  // The reason counts whatever the code: AccessDenied with CannotMakeEntry, a full directory,
  // gives NoSpace too.
  if (answer.Code == DosCode::DiskFull || answer.Reason == DosReason::CannotMakeEntry) return HostCause::NoSpace;
  if (answer.Code == DosCode::TooManyOpenFiles) return HostCause::TooManyOpenFiles;
  if (answer.Code == DosCode::InsufficientMemory) return HostCause::OutOfMemory;
  return HostCause::None;
}

}  // namespace orvandl
