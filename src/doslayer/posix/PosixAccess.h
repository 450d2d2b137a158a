// Who owns a file and who may use it, on POSIX: owner, group, permission bits and access ACL;
// and what else a file carries that a replacement keeps: its user attributes and inode flags.
#pragma once

#include <linux/fs.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace orvandl {

// A file's access as a replacement carries it from the original to the work file.
struct PosixAccess {
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
  // The bytes of the access ACL (the xattr system.posix_acl_access); empty when it has none.
  std::string Acl;
  // The extended attributes of the user's namespace ("user."), name and value.
  std::vector<std::pair<std::string, std::string>> UserAttributes;
  // Its inode flags among CarriedFlags.
  int Flags = 0;
};

// The inode flags (FS_IOC_GETFLAGS, as chattr shows them) that a file's owner may set and a
// replacement keeps: secure deletion, undeletion, compression and its refusal, synchronous
// writes, no dump, no access time, no tail merging, no copy on write. Immutable and append-only
// files are never replaced at all; the flags that describe how the file is stored (extents, inline
// data, encryption, verity) are the file system's own.
constexpr int CarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                             FS_NOTAIL_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

// The permission bits the work file is given: the original's, set-id and sticky bits included.
constexpr mode_t ModeAfterReplacement(mode_t originalMode) { return originalMode & 07777; }

// True when what the work file ended with is exactly what it was to take: the host drops a
// set-id bit silently where the process may not set it, and a replacement that kept less would
// widen or narrow who may use the file.
bool TookOverExactly(const PosixAccess& wanted, uid_t owner, gid_t group, mode_t mode);

}  // namespace orvandl
