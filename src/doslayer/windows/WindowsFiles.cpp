// Files by their long paths, never through a reparse point: looked at, opened, made, moved, held.
#include <aclapi.h>

#include <utility>

#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A file read may be written, renamed or replaced meanwhile by others: the replacement checks
// that it is still the file that was read.
constexpr DWORD ReadingAccess = GENERIC_READ;
// The work file: written, its access set from the original's, and shared for reading and for
// the rename that puts it in the original's place, never for writing: a second run that opens
// it meets a sharing violation.
// Read as well as written: compressing it, as its original was, takes both.
constexpr DWORD WritingAccess = GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC;
constexpr DWORD WorkFileSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
// No reparse point is followed; FILE_FLAG_BACKUP_SEMANTICS lets a look reach a directory too.
constexpr DWORD LookFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;


// What a look at an open entry says, and whether it is a reparse point that its filter shows as a
// plain file (filtered): a handle opened on the reparse point itself does not read through it.
DosStatus StatusOfOpenEntry(HANDLE handle, EntryStatus& status, bool& filtered) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return HostFailure(GetLastError(), HostOperation::Look);
  const DWORD attributes = basic.FileAttributes;
  DWORD tag = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tagged{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagged, sizeof tagged))
      return HostFailure(GetLastError(), HostOperation::Look);
    tag = tagged.ReparseTag;
  }
  // The 128-bit number where the file system gives one; else the 64-bit index.
  FILE_ID_INFO id{};
  BY_HANDLE_FILE_INFORMATION information{};
  const bool numbered = GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  if (!numbered && !GetFileInformationByHandle(handle, &information))
    return HostFailure(GetLastError(), HostOperation::Look);
  status = EntryStatus{};
  status.Kind = KindOf(attributes, tag);
  if (status.Kind == EntryKind::File && GetFileType(handle) != FILE_TYPE_DISK) status.Kind = EntryKind::Other;
  filtered = status.Kind == EntryKind::File && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  status.Identity = IdentityOf(information, numbered ? &id : nullptr);
  status.Size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  status.Modified = TimeOf(basic.LastWriteTime.QuadPart);
  status.Changed = TimeOf(basic.ChangeTime.QuadPart);
  status.ReadOnly = attributes & FILE_ATTRIBUTE_READONLY;
  status.Encrypted = attributes & FILE_ATTRIBUTE_ENCRYPTED;
  // Windows has no owner rule of its own for reuse: the security descriptor decides who may open
  // the file for writing, and the work file takes the original's before it takes its place.
  status.OwnedByUser = true;
  status.OwnerOnly = true;
  status.Links = standard.DeletePending ? 0 : standard.NumberOfLinks;
  return DosAnswer::Ok;
}

// Looks at a file just opened; closes it when the look fails.
DosStatus Opened(HANDLE opened, HostOperation operation, HostHandle& file, EntryStatus& status, bool& filtered) {
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), operation);
  if (const DosStatus looked = StatusOfOpenEntry(opened, status, filtered); !looked.Ok()) {
    CloseHandle(opened);
    return looked;
  }
  file = Wrapped(opened);
  return DosAnswer::Ok;
}

DosStatus Opened(HANDLE opened, HostOperation operation, HostHandle& file, EntryStatus& status) {
  bool filtered = false;
  return Opened(opened, operation, file, status, filtered);
}

// No program may have the file open, whatever sharing it allowed: an open that shares nothing
// tells (only opens for its data count, not those that look at its attributes).
bool InUseByAnother(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag)) return EntryKind::Other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information, const FILE_ID_INFO* id) {
  if (!id)
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  std::uint64_t low = 0, high = 0;
  for (int at = 7; at >= 0; --at) {
    low = (low << 8) | id->FileId.Identifier[at];
    high = (high << 8) | id->FileId.Identifier[at + 8];
  }
  return {id->VolumeSerialNumber, low, high};
}

DosStatus StatusOfHandle(HANDLE handle, EntryStatus& status) {
  bool filtered = false;
  return StatusOfOpenEntry(handle, status, filtered);
}

DosStatus WindowsHost::Status(HostHandle handle, EntryStatus& status) { return StatusOfHandle(Native(handle), status); }

// Opened for its attributes only, which no sharing mode refuses.
DosStatus WindowsHost::StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) {
  HANDLE opened = CreateFileW(PathAt(directory, name).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                              LookFlags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Look);
  const DosStatus looked = StatusOfHandle(opened, status);
  CloseHandle(opened);
  return looked;
}

// The entry itself is opened first, never through a link; a reparse point that its filter shows
// as a file (a cloud placeholder, which Windows then fetches) is opened again through the filter,
// and must still be the same file.
DosStatus WindowsHost::OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                                EntryStatus& opened) {
  const bool writing = access == OpenAccess::Write;
  const DWORD wanted = writing ? WritingAccess : ReadingAccess;
  const DWORD sharing = writing ? WorkFileSharing : ShareAll;
  const HostOperation operation = writing ? HostOperation::Change : HostOperation::Look;
  const std::wstring path = PathAt(directory, name);
  bool filtered = false;
  HANDLE handle = CreateFileW(path.c_str(), wanted, sharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const DosStatus status = Opened(handle, operation, file, opened, filtered);
  if (!status.Ok() || !filtered) return status;
  const FileIdentity entry = opened.Identity;
  // Given back first: a work file's own sharing would refuse the second open.
  Close(std::exchange(file, HostHandle{}));
  handle = CreateFileW(path.c_str(), wanted, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (const DosStatus again = Opened(handle, operation, file, opened); !again.Ok()) return again;
  if (opened.Kind == EntryKind::File && opened.Identity == entry) return DosAnswer::Ok;
  Close(std::exchange(file, HostHandle{}));
  return DosAnswer::AccessDenied;
}

// A file made and not looked at is removed again.
DosStatus WindowsHost::MakeWorkFile(HostHandle directory, const std::string& name, DWORD attributes, HostHandle& file,
                                    EntryStatus& made) {
  const std::wstring path = PathAt(directory, name);
  HANDLE handle = CreateFileW(path.c_str(), WritingAccess, WorkFileSharing, nullptr, CREATE_NEW,
                              attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::MakeEntry);
  const DosStatus status = Opened(handle, HostOperation::Change, file, made);
  if (!status.Ok()) DeleteFileW(path.c_str());
  return status;
}

DosStatus WindowsHost::CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) {
  return MakeWorkFile(directory, name, FILE_ATTRIBUTE_NORMAL, file, made);
}

// A volume or an edition without EFS may make the file all the same, unencrypted: it is removed
// before it holds a byte, and the replacement refused.
DosStatus WindowsHost::CreateEncryptedFile(HostHandle directory, const std::string& name, HostHandle& file,
                                           EntryStatus& made) {
  const DosStatus status = MakeWorkFile(directory, name, FILE_ATTRIBUTE_ENCRYPTED, file, made);
  if (status.Ok() && made.Encrypted) return status;
  if (status.Ok()) {
    Close(std::exchange(file, HostHandle{}));
    DeleteFileW(PathAt(directory, name).c_str());
  }
  const bool kept = status.Device || status.Code == DosCode::InsufficientMemory ||
                    status.Code == DosCode::TooManyOpenFiles || status.Reason == DosReason::CannotMakeEntry;
  return kept && !status.Ok() ? status : DosAnswer::AccessDenied;
}

// The work file's security descriptor is inherited from its folder, as the original's was, and
// replaced by the original's own before it takes its place: there is nothing to narrow here.
DosStatus WindowsHost::MakeOwnerOnly(HostHandle, const EntryStatus&) { return DosAnswer::Ok; }

DosStatus WindowsHost::Rewind(HostHandle file) {
  if (!SetFilePointerEx(Native(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN))
    return HostFailure(GetLastError(), HostOperation::Transfer);
  return DosAnswer::Ok;
}

DosStatus WindowsHost::Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!ReadFile(Native(file), bytes, asked, &read, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF ? DosAnswer::Ok : HostFailure(error, HostOperation::Transfer);
  }
  got = read;
  return DosAnswer::Ok;
}

DosStatus WindowsHost::Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
  written = 0;
  while (written < count) {
    const std::size_t left = count - written;
    DWORD moved = 0;
    if (!WriteFile(Native(file), bytes + written, left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), &moved,
                   nullptr)) {
      const DWORD error = GetLastError();
      return LackOfSpace(error) ? DosAnswer::DiskFull : HostFailure(error, HostOperation::Transfer);
    }
    if (moved == 0) return DosAnswer::DiskFull;
    written += moved;
  }
  return DosAnswer::Ok;
}

DosStatus WindowsHost::Truncate(HostHandle file, HostPrimitives::TruncateAt at) {
  LARGE_INTEGER position{};
  if (at == HostPrimitives::TruncateAt::Position && !SetFilePointerEx(Native(file), LARGE_INTEGER{}, &position, FILE_CURRENT))
    return HostFailure(GetLastError(), HostOperation::Change);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile = position;
  if (!SetFileInformationByHandle(Native(file), FileEndOfFileInfo, &end, sizeof end))
    return HostFailure(GetLastError(), HostOperation::Change);
  return DosAnswer::Ok;
}

DosStatus WindowsHost::Close(HostHandle handle) {
  HANDLE native = Native(handle);
  DirectoryPaths.erase(native);
  Holders.erase(native);
  if (CloseHandle(native)) return DosAnswer::Ok;
  const DWORD error = GetLastError();
  return LackOfSpace(error) ? DosAnswer::DiskFull : HostFailure(error, HostOperation::Transfer);
}

// Through a handle of the entry itself, opened without following a link, so that a link is
// removed as a link and nothing it points to is touched.
DosStatus WindowsHost::Remove(HostHandle directory, const std::string& name) {
  HANDLE opened = CreateFileW(PathAt(directory, name).c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                              OPEN_EXISTING, LookFlags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Change);
  EntryStatus entry;
  DosStatus status = StatusOfHandle(opened, entry);
  if (status.Ok() && entry.Kind == EntryKind::Directory) {
    status = DosAnswer::AccessDenied;
  } else if (status.Ok()) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(opened, FileDispositionInfo, &disposition, sizeof disposition))
      status = HostFailure(GetLastError(), HostOperation::Change);
  }
  CloseHandle(opened);
  return status;
}

// The host's own check: the entry is opened for writing its data, and let go at once.
DosStatus WindowsHost::MayWrite(HostHandle directory, const std::string& name) {
  HANDLE opened = CreateFileW(PathAt(directory, name).c_str(), FILE_WRITE_DATA, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Change);
  CloseHandle(opened);
  return DosAnswer::Ok;
}

// The sharing mode the work file was opened with is its lock: a second handle of the same open
// file keeps it after the file's own handle is closed.
DosStatus WindowsHost::LockWorkFile(HostHandle file, HostHandle& holder) {
  holder = HostHandle{};
  EntryStatus status;
  if (const DosStatus looked = StatusOfHandle(Native(file), status); !looked.Ok()) return looked;
  HANDLE second = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Native(file), GetCurrentProcess(), &second, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return HostFailure(GetLastError(), HostOperation::Look);
  try {
    Holders[second] = status.Identity;
  } catch (const std::bad_alloc&) {
    CloseHandle(second);
    return DosAnswer::OutOfMemory;
  }
  holder = Wrapped(second);
  return DosAnswer::Ok;
}

// Another run's work file refuses to be opened for writing by anyone else.
bool WindowsHost::LockedByAnotherRun(HostHandle directory, const std::string& name) {
  HANDLE probe = CreateFileW(PathAt(directory, name).c_str(), FILE_WRITE_DATA, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

HANDLE WindowsHost::HolderOf(HANDLE file) const {
  EntryStatus status;
  if (!StatusOfHandle(file, status).Ok()) return nullptr;
  for (const auto& [holder, identity] : Holders)
    if (identity == status.Identity) return holder;
  return nullptr;
}

// Windows writes a file's data back on its own; it has no call that starts that without waiting.
DosStatus WindowsHost::StartWriteback(HostHandle) { return DosAnswer::Ok; }

// Windows has no exchange of two entries: the replacement is one rename over the original.
DosStatus WindowsHost::Exchange(HostHandle, const std::string&, HostHandle, const std::string&, bool& supported) {
  supported = false;
  return DosAnswer::AccessDenied;
}

// A file that another program holds open is never replaced under it, whatever sharing it chose:
// its later writes would be lost, or the move refused as a lack of access. It is looked for just
// before the move, and again when the move is refused, should it have been opened in between.
DosStatus WindowsHost::RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                                  const std::string& to) {
  const std::wstring target = PathAt(toDirectory, to);
  if (InUseByAnother(target)) return DosAnswer::InUse;
  if (MoveFileExW(PathAt(fromDirectory, from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return DosAnswer::Ok;
  const DWORD error = GetLastError();
  if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && InUseByAnother(target))
    return DosAnswer::InUse;
  return HostFailure(error, HostOperation::Change);
}

}  // namespace orvandl
