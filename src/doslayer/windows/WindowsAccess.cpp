// The work file takes exactly the original's owner, group, DACL, attributes, creation time,
// named streams and compression, or the replacement is refused; a refused one gives the work file
// back its folder's access.
#include "WindowsAccess.h"

#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <new>

#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

constexpr SECURITY_INFORMATION OwnerAndGroup = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
// What a replaced file keeps of the original's attributes; read-only never gets this far, and the
// archive bit is always set.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Streams are copied in blocks this large.
constexpr DWORD StreamBlock = 64 * 1024;

// Attributes and creation time in one call; times of 0 stay as they are.
bool SetBasics(HANDLE file, DWORD attributes, std::int64_t created) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  basic.CreationTime.QuadPart = created;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SameSid(PSID left, PSID right) { return (!left && !right) || (left && right && EqualSid(left, right)); }

// Stream names are compared as NTFS compares them, without regard to case.
bool SameStreamName(const std::wstring& left, const std::wstring& right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}

// The attributes, creation time and named streams of an open file. A file system without
// streams (FAT) has none; one whose streams cannot be told is AccessDenied: what it carries
// would not all be carried over.
DosStatus ReadCarried(HANDLE file, const std::wstring& path, CarriedState& carried) {
  FILE_BASIC_INFO basic{};
  if (path.empty() || !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return DosAnswer::AccessDenied;
  carried = CarriedState{basic.FileAttributes, basic.CreationTime.QuadPart, {}};
  WIN32_FIND_STREAM_DATA found{};
  HANDLE search = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &found, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER ? DosAnswer::Ok : DosAnswer::AccessDenied;
  }
  DWORD error = 0;
  do {
    if (std::wstring_view(found.cStreamName) != L"::$DATA") carried.Streams.emplace_back(found.cStreamName);
  } while (FindNextStreamW(search, &found));
  error = GetLastError();
  FindClose(search);
  return error == ERROR_HANDLE_EOF ? DosAnswer::Ok : DosAnswer::AccessDenied;
}

bool CopyStream(const std::wstring& from, const std::wstring& to) {
  HANDLE source = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  HANDLE target = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  bool copied = target != INVALID_HANDLE_VALUE;
  if (copied) {
    std::vector<std::uint8_t> block(StreamBlock);
    for (DWORD got = 0; copied; ) {
      copied = ReadFile(source, block.data(), StreamBlock, &got, nullptr) != 0;
      if (!copied || got == 0) break;
      DWORD written = 0;
      copied = WriteFile(target, block.data(), got, &written, nullptr) && written == got;
    }
    copied = CloseHandle(target) && copied;
  }
  CloseHandle(source);
  return copied;
}

// The original's named streams and compression given to the work file, planned from what both carry.
DosStatus CarryStreamsAndCompression(HANDLE holder, const WindowsAccess& wanted, TakeOverPlan& plan) {
  try {
    const std::wstring workPath = FinalPath(holder);
    CarriedState work;
    if (const DosStatus read = ReadCarried(holder, workPath, work); !read.Ok()) return read;
    plan = PlanTakeOver(wanted.Carried, work);
    for (const std::wstring& stream : plan.StreamsToRemove)
      if (!DeleteFileW((workPath + stream).c_str())) return DosAnswer::AccessDenied;
    for (const std::wstring& stream : plan.StreamsToCopy)
      if (!CopyStream(wanted.Path + stream, workPath + stream)) return DosAnswer::AccessDenied;
  } catch (const std::bad_alloc&) {
    return DosAnswer::OutOfMemory;
  }
  if (plan.Compression) {
    USHORT state = *plan.Compression;
    DWORD returned = 0;
    if (!DeviceIoControl(holder, FSCTL_SET_COMPRESSION, &state, sizeof state, nullptr, 0, &returned, nullptr))
      return DosAnswer::AccessDenied;
  }
  return DosAnswer::Ok;
}

// The original's owner, group and DACL given to the work file.
DosStatus TakeOverSecurity(HANDLE holder, const std::vector<std::uint8_t>& wanted) {
  auto descriptor = const_cast<std::uint8_t*>(wanted.data());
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
  return DosAnswer::Ok;
}

}  // namespace

TakeOverPlan PlanTakeOver(const CarriedState& original, const CarriedState& work) {
  TakeOverPlan plan;
  plan.Attributes = (original.Attributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  plan.Created = original.Created;
  const bool compressed = original.Attributes & FILE_ATTRIBUTE_COMPRESSED;
  if (compressed != ((work.Attributes & FILE_ATTRIBUTE_COMPRESSED) != 0))
    plan.Compression = compressed ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
  plan.StreamsToCopy = original.Streams;
  for (const std::wstring& stream : work.Streams)
    if (std::none_of(original.Streams.begin(), original.Streams.end(),
                     [&](const std::wstring& kept) { return SameStreamName(kept, stream); }))
      plan.StreamsToRemove.push_back(stream);
  return plan;
}

DosStatus WindowsHost::ReadAccess(HostHandle file, HostAccess& access) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Native(file), SE_FILE_OBJECT, OwnerAndGroup | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return DosAnswer::AccessDenied;
  DosStatus status = DosAnswer::Ok;
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(descriptor);
    WindowsAccess read{{bytes, bytes + GetSecurityDescriptorLength(descriptor)}, {}, FinalPath(Native(file))};
    status = ReadCarried(Native(file), read.Path, read.Carried);
    if (status.Ok()) access.Value = std::move(read);
  } catch (const std::bad_alloc&) {
    status = DosAnswer::OutOfMemory;
  }
  LocalFree(descriptor);
  return status;
}

// Through the handle that holds the work file, the one opened with the right to change its access
// and to compress it. Streams and compression come first, while the work file's own access still
// lets the user make them.
DosStatus WindowsHost::TakeOverAccess(HostHandle file, const HostAccess& access) {
  const auto* wanted = std::any_cast<WindowsAccess>(&access.Value);
  HANDLE holder = HolderOf(Native(file));
  if (!wanted || !holder) return DosAnswer::AccessDenied;
  TakeOverPlan plan;
  if (const DosStatus carried = CarryStreamsAndCompression(holder, *wanted, plan); !carried.Ok()) return carried;
  if (const DosStatus secured = TakeOverSecurity(holder, wanted->Descriptor); !secured.Ok()) return secured;
  if (!SetBasics(holder, plan.Attributes, plan.Created)) return DosAnswer::AccessDenied;
  return DosAnswer::Ok;
}

// Back to what its folder gives, as when it was made: an empty DACL that inherits again, set by
// the file's path, through which Windows finds the folder's inheritable entries (by its handle
// alone the DACL would stay empty, and no later run could use the file).
void WindowsHost::GiveBackWorkFile(HostHandle file, const EntryStatus&) {
  HANDLE holder = HolderOf(Native(file));
  if (!holder) return;
  ACL empty{};
  std::wstring path;
  try {
    path = FinalPath(holder);
  } catch (const std::bad_alloc&) {
  }
  if (!path.empty() && InitializeAcl(&empty, sizeof empty, ACL_REVISION))
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &empty, nullptr);
  SetBasics(holder, FILE_ATTRIBUTE_ARCHIVE, 0);
}

}  // namespace orvandl
