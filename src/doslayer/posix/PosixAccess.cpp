// The work file takes exactly the original's owner, group, ACL and permission bits, user
// attributes and inode flags, or the replacement is refused; a refused one gives the work file
// back to the user.
#include "PosixAccess.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>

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

// The value of one attribute; 0 or the host's error.
int ReadAttribute(int fd, const char* name, std::string& value) {
  const ssize_t size = fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return errno;
  try {
    value.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const ssize_t got = size == 0 ? 0 : fgetxattr(fd, name, value.data(), value.size());
  if (got < 0) return errno;
  value.resize(static_cast<std::size_t>(got));
  return 0;
}

// The names of a file's attributes in the user's namespace; 0 or the host's error. A file system
// without attributes has none.
int UserAttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  const ssize_t size = flistxattr(fd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? 0 : errno;
  if (size == 0) return 0;
  std::string list;
  try {
    list.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const ssize_t got = flistxattr(fd, list.data(), list.size());
  if (got < 0) return errno;
  try {
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string_view name(list.data() + at);
      if (name.starts_with("user.")) names.emplace_back(name);
      at += name.size() + 1;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

// A file's inode flags; a file system without them has none. 0 or the host's error.
int ReadFlags(int fd, int& flags) {
  flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return 0;
  return errno == ENOTTY || errno == ENOTSUP || errno == ENOSYS || errno == EINVAL ? 0 : errno;
}

// Sets the carried flags of a file to exactly these, keeping the others; 0 or the host's error.
int SetCarriedFlags(int fd, int wanted) {
  int flags = 0;
  // A file system without flags holds none to keep.
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return wanted == 0 ? 0 : errno;
  if ((flags & CarriedFlags) == wanted) return 0;
  int changed = (flags & ~CarriedFlags) | wanted;
  if (ioctl(fd, FS_IOC_SETFLAGS, &changed) != 0) return errno;
  // A file system may take a flag without a word and keep it not.
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno;
  return (flags & CarriedFlags) == wanted ? 0 : ENOTSUP;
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
  PosixAccess read{status.st_uid, status.st_gid, status.st_mode, {}, {}, 0};
  if (const int error = ReadAcl(Fd(file), read.Acl); error != 0) return Refusal(error);
  std::vector<std::string> names;
  if (const int error = UserAttributeNames(Fd(file), names); error != 0) return Refusal(error);
  for (const std::string& name : names) {
    std::string value;
    if (const int error = ReadAttribute(Fd(file), name.c_str(), value); error != 0) return Refusal(error);
    try {
      read.UserAttributes.emplace_back(name, std::move(value));
    } catch (const std::bad_alloc&) {
      return DosAnswer::OutOfMemory;
    }
  }
  if (const int error = ReadFlags(Fd(file), read.Flags); error != 0) return Refusal(error);
  read.Flags &= CarriedFlags;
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
  // While the work file is still the user's own and writable: user attributes need write access.
  std::vector<std::string> names;
  if (const int error = UserAttributeNames(fd, names); error != 0) return Refusal(error);
  for (const std::string& name : names)
    if (fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return Refusal(errno);
  for (const auto& [name, value] : wanted->UserAttributes)
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return Refusal(errno);
  if (const int error = SetCarriedFlags(fd, wanted->Flags); error != 0) return Refusal(error);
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
  std::vector<std::string> names;
  if (UserAttributeNames(Fd(file), names) == 0)
    for (const std::string& name : names) fremovexattr(Fd(file), name.c_str());
  SetCarriedFlags(Fd(file), 0);
  fchmod(Fd(file), WorkFileMode);
  [[maybe_unused]] const bool ownAgain =
      fchown(Fd(file), static_cast<uid_t>(asOpened.Owner), static_cast<gid_t>(asOpened.Group)) == 0;
}

}  // namespace orvandl
