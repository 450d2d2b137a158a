// Files by their long paths, never through a reparse point: looked at, opened, made, moved, held.
#include <aclapi.h>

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
constexpr DWORD WritingAccess = GENERIC_WRITE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD WorkFileSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
// No reparse point is followed; FILE_FLAG_BACKUP_SEMANTICS lets a look reach a directory too.
constexpr DWORD LookFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

HANDLE Native(HostHandle handle) { return reinterpret_cast<HANDLE>(handle.Value); }
HostHandle Wrapped(HANDLE handle) { return HostHandle{reinterpret_cast<std::intptr_t>(handle)}; }

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Looks at a file just opened; closes it when the look fails.
DosStatus Opened(HANDLE opened, HostOperation operation, HostHandle& file, EntryStatus& status) {
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), operation);
  if (const DosStatus looked = StatusOfHandle(opened, status); !looked.Ok()) {
    CloseHandle(opened);
    return looked;
  }
  file = Wrapped(opened);
  return DosAnswer::Ok;
}

}  // namespace

DosStatus StatusOfHandle(HANDLE handle, EntryStatus& status) {
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandle(handle, &information) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return HostFailure(GetLastError(), HostOperation::Look);
  const DWORD attributes = information.dwFileAttributes;
  status = EntryStatus{};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) status.Kind = EntryKind::Other;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY) status.Kind = EntryKind::Directory;
  else if (GetFileType(handle) == FILE_TYPE_DISK) status.Kind = EntryKind::File;
  status.Identity = {information.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  status.Size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  status.Modified = TimeOf(Ticks(information.ftLastWriteTime));
  status.Changed = TimeOf(basic.ChangeTime.QuadPart);
  status.ReadOnly = attributes & FILE_ATTRIBUTE_READONLY;
  // Windows has no owner rule of its own for reuse: the security descriptor decides who may open
  // the file for writing, and the work file takes the original's before it takes its place.
  status.OwnedByUser = true;
  status.OwnerOnly = true;
  status.Links = standard.DeletePending ? 0 : information.nNumberOfLinks;
  return DosAnswer::Ok;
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

DosStatus WindowsHost::OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                                EntryStatus& opened) {
  const bool writing = access == OpenAccess::Write;
  HANDLE handle = CreateFileW(PathAt(directory, name).c_str(), writing ? WritingAccess : ReadingAccess,
                              writing ? WorkFileSharing : ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return Opened(handle, writing ? HostOperation::Change : HostOperation::Look, file, opened);
}

// A file made and not looked at is removed again.
DosStatus WindowsHost::CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) {
  const std::wstring path = PathAt(directory, name);
  HANDLE handle = CreateFileW(path.c_str(), WritingAccess, WorkFileSharing, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::MakeEntry);
  const DosStatus status = Opened(handle, HostOperation::Change, file, made);
  if (!status.Ok()) DeleteFileW(path.c_str());
  return status;
}

// The work file's security descriptor is inherited from its folder, as the original's was, and
// replaced by the original's own before it takes its place: there is nothing to narrow here.
DosStatus WindowsHost::MakeOwnerOnly(HostHandle, const EntryStatus&) { return DosAnswer::Ok; }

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
  BY_HANDLE_FILE_INFORMATION information{};
  DosStatus status = DosAnswer::Ok;
  if (!GetFileInformationByHandle(opened, &information)) {
    status = HostFailure(GetLastError(), HostOperation::Change);
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
             !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    status = DosAnswer::AccessDenied;
  } else {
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

DosStatus WindowsHost::RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                                  const std::string& to) {
  if (!MoveFileExW(PathAt(fromDirectory, from).c_str(), PathAt(toDirectory, to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return HostFailure(GetLastError(), HostOperation::Change);
  return DosAnswer::Ok;
}

}  // namespace orvandl
