// What the user may do to a folder or a file, asked of the kernel without doing it: the checks a
// replacement makes before it acts, and a preview in its place.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "PosixErrors.h"
#include "PosixHost.h"

namespace orvandl {
namespace {

int Fd(HostHandle handle) { return static_cast<int>(handle.Value); }

// The capability is in the process's effective set; without an answer, root is taken to hold it.
bool Holds(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The group is the process's own or one of its supplementary groups, asked once: every
// replacement asks.
bool InUsersGroups(gid_t group) {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> ids{getegid()};
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> more(static_cast<std::size_t>(count));
      const int got = getgroups(count, more.data());
      if (got > 0) ids.insert(ids.end(), more.begin(), more.begin() + got);
    }
    return ids;
  }();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

DosStatus PosixHost::MayChangeEntries(HostHandle directory) {
  if (faccessat(Fd(directory), ".", W_OK | X_OK, AT_EACCESS) != 0) return HostFailure(errno, HostOperation::Change);
  return DosAnswer::Ok;
}

// As the kernel rules a chown and a chmod by the owner: only a process that may change any owner
// gives a file away, the owner gives it only a group of its own, and a set-group-id bit is dropped
// without a word where the group is none of the user's.
DosStatus PosixHost::MayGiveOwners(HostHandle directory, const std::string& name, const EntryStatus& original,
                                   const EntryStatus* receiver) {
  const auto group = static_cast<gid_t>(original.Group);
  // The common case costs no call: the user's own file, in one of the user's groups.
  if (original.OwnedByUser && InUsersGroups(group)) return DosAnswer::Ok;
  struct stat status;
  if (fstatat(Fd(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  uid_t owner = geteuid();
  gid_t given = getegid();
  if (receiver) {
    owner = static_cast<uid_t>(receiver->Owner);
    given = static_cast<gid_t>(receiver->Group);
  } else if (struct stat folder; fstat(Fd(directory), &folder) == 0 && (folder.st_mode & S_ISGID)) {
    // A file made in a set-group-id folder takes the folder's group.
    given = folder.st_gid;
  }
  const bool sameOwners = status.st_uid == owner && status.st_gid == given;
  if (!sameOwners && !Holds(CAP_CHOWN) && (!original.OwnedByUser || !InUsersGroups(status.st_gid)))
    return DosAnswer::AccessDenied;
  if ((status.st_mode & S_ISGID) && !InUsersGroups(status.st_gid) && !Holds(CAP_FSETID))
    return DosAnswer::AccessDenied;
  return DosAnswer::Ok;
}

}  // namespace orvandl
