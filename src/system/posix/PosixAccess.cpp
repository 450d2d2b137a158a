// The work file takes exactly the original's owner, group, ACL and permission bits, or the
// replacement is refused; a refused one gives the work file back to the user.
#include "PosixAccess.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "PosixErrors.h"
#include "PosixHost.h"

namespace orvandl {
namespace {

constexpr char AclAttribute[] = "system.posix_acl_access";
constexpr mode_t WorkFileMode = 0600;

int Fd(HostHandle handle) { return static_cast<int>(handle.Value); }

// The original's access ACL, when it has one; 0 or the host's error.
int ReadAcl(int fd, std::string& acl) {
  acl.clear();
  const ssize_t size = fgetxattr(fd, AclAttribute, nullptr, 0);
  if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  if (size == 0) return 0;
  try {
    acl.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const ssize_t got = fgetxattr(fd, AclAttribute, acl.data(), acl.size());
  if (got < 0) return errno;
  acl.resize(static_cast<std::size_t>(got));
  return 0;
}

// What a failed takeover answers: memory, or a refusal.
DosStatus Refusal(int error) { return error == ENOMEM ? DosAnswer::OutOfMemory : DosAnswer::AccessDenied; }

}  // namespace

bool TookOverExactly(const PosixAccess& wanted, uid_t owner, gid_t group, mode_t mode) {
  return owner == wanted.Owner && group == wanted.Group && (mode & 07777) == ModeAfterReplacement(wanted.Mode);
}

DosStatus PosixHost::ReadAccess(HostHandle file, HostAccess& access) {
  struct stat status;
  if (fstat(Fd(file), &status) != 0) return Refusal(errno);
  PosixAccess read{status.st_uid, status.st_gid, status.st_mode, {}};
  if (const int error = ReadAcl(Fd(file), read.Acl); error != 0) return Refusal(error);
  try {
    access.Value = std::move(read);
  } catch (const std::bad_alloc&) {
    return DosAnswer::OutOfMemory;
  }
  return DosAnswer::Ok;
}

DosStatus PosixHost::TakeOverAccess(HostHandle file, const HostAccess& access) {
  const auto* wanted = std::any_cast<PosixAccess>(&access.Value);
  if (!wanted) return DosAnswer::AccessDenied;
  const int fd = Fd(file);
  struct stat before;
  if (fstat(fd, &before) != 0) return Refusal(errno);
  const bool sameOwners = before.st_uid == wanted->Owner && before.st_gid == wanted->Group;
  if (!sameOwners && fchown(fd, wanted->Owner, wanted->Group) != 0)
    return Refusal(errno);
  if (!wanted->Acl.empty()) {
    if (fsetxattr(fd, AclAttribute, wanted->Acl.data(), wanted->Acl.size(), 0) != 0) return Refusal(errno);
  } else if (fremovexattr(fd, AclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
    // One the work file inherited from its folder's default ACL must not stay.
    return Refusal(errno);
  }
  // After the ACL, whose mask the group bits then set, as the original's are.
  if (fchmod(fd, ModeAfterReplacement(wanted->Mode)) != 0) return Refusal(errno);
  struct stat result;
  if (fstat(fd, &result) != 0) return Refusal(errno);
  return TookOverExactly(*wanted, result.st_uid, result.st_gid, result.st_mode) ? DosAnswer::Ok
                                                                                : DosAnswer::AccessDenied;
}

// A refused replacement leaves the work file as a later run may reuse it; should it not be the
// user's own again, a later run removes it rather than write it.
void PosixHost::GiveBackWorkFile(HostHandle file, const EntryStatus& asOpened) {
  fremovexattr(Fd(file), AclAttribute);
  fchmod(Fd(file), WorkFileMode);
  [[maybe_unused]] const bool ownAgain =
      fchown(Fd(file), static_cast<uid_t>(asOpened.Owner), static_cast<gid_t>(asOpened.Group)) == 0;
}

}  // namespace orvandl
