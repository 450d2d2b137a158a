// Who owns a file and who may use it, on POSIX: owner, group, permission bits and access ACL.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvandl {

// A file's access as a replacement carries it from the original to the work file.
struct PosixAccess {
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
  // The bytes of the access ACL (the xattr system.posix_acl_access); empty when it has none.
  std::string Acl;
};

// The permission bits the work file is given: the original's, set-id and sticky bits included.
constexpr mode_t ModeAfterReplacement(mode_t originalMode) { return originalMode & 07777; }

// True when what the work file ended with is exactly what it was to take: the host drops a
// set-id bit silently where the process may not set it, and a replacement that kept less would
// widen or narrow who may use the file.
bool TookOverExactly(const PosixAccess& wanted, uid_t owner, gid_t group, mode_t mode);

}  // namespace orvandl
