// The work file takes exactly the original's owner, group, DACL and attributes, or the
// replacement is refused; a refused one gives the work file back its folder's access.
#include "WindowsAccess.h"

#include <aclapi.h>

#include <new>

#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

constexpr SECURITY_INFORMATION OwnerAndGroup = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
// What a replaced file keeps of the original's attributes; read-only never gets this far.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE Native(HostHandle handle) { return reinterpret_cast<HANDLE>(handle.Value); }

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SameSid(PSID left, PSID right) { return (!left && !right) || (left && right && EqualSid(left, right)); }

}  // namespace

DosStatus WindowsHost::ReadAccess(HostHandle file, HostAccess& access) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Native(file), SE_FILE_OBJECT, OwnerAndGroup | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return DosAnswer::AccessDenied;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool looked = GetFileInformationByHandle(Native(file), &information) != 0;
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(descriptor);
    WindowsAccess read{{bytes, bytes + GetSecurityDescriptorLength(descriptor)},
                       information.dwFileAttributes & KeptAttributes};
    LocalFree(descriptor);
    if (!looked) return DosAnswer::AccessDenied;
    access.Value = std::move(read);
  } catch (const std::bad_alloc&) {
    LocalFree(descriptor);
    return DosAnswer::OutOfMemory;
  }
  return DosAnswer::Ok;
}

// Through the handle that holds the work file, the one opened with the right to change its access.
DosStatus WindowsHost::TakeOverAccess(HostHandle file, const HostAccess& access) {
  const auto* wanted = std::any_cast<WindowsAccess>(&access.Value);
  HANDLE holder = HolderOf(Native(file));
  if (!wanted || !holder) return DosAnswer::AccessDenied;
  auto descriptor = const_cast<std::uint8_t*>(wanted->Descriptor.data());
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorGroup(descriptor, &group, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
      !GetSecurityDescriptorControl(descriptor, &control, &revision))
    return DosAnswer::AccessDenied;

  PSID ownerNow = nullptr, groupNow = nullptr;
  PSECURITY_DESCRIPTOR now = nullptr;
  if (GetSecurityInfo(holder, SE_FILE_OBJECT, OwnerAndGroup, &ownerNow, &groupNow, nullptr, nullptr, &now) !=
      ERROR_SUCCESS)
    return DosAnswer::AccessDenied;
  const bool sameOwners = SameSid(owner, ownerNow) && SameSid(group, groupNow);
  LocalFree(now);
  if (!sameOwners) {
    // Only where the user may give the file away (an administrator, say): otherwise refused.
    HANDLE owning = ReOpenFile(holder, WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (owning == INVALID_HANDLE_VALUE) return DosAnswer::AccessDenied;
    const DWORD set = SetSecurityInfo(owning, SE_FILE_OBJECT, OwnerAndGroup, owner, group, nullptr, nullptr);
    CloseHandle(owning);
    if (set != ERROR_SUCCESS) return DosAnswer::AccessDenied;
  }
  // An unprotected DACL takes its inherited part from the folder again, the original's folder.
  const SECURITY_INFORMATION daclInformation =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (SetSecurityInfo(holder, SE_FILE_OBJECT, daclInformation, nullptr, nullptr, present ? dacl : nullptr, nullptr) !=
      ERROR_SUCCESS)
    return DosAnswer::AccessDenied;
  if (!SetAttributes(holder, wanted->Attributes)) return DosAnswer::AccessDenied;
  return DosAnswer::Ok;
}

// Back to what its folder gives, as when it was made: an empty DACL that inherits.
void WindowsHost::GiveBackWorkFile(HostHandle file, const EntryStatus&) {
  HANDLE holder = HolderOf(Native(file));
  if (!holder) return;
  ACL empty{};
  if (InitializeAcl(&empty, sizeof empty, ACL_REVISION))
    SetSecurityInfo(holder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, &empty, nullptr);
  SetAttributes(holder, FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace orvandl
