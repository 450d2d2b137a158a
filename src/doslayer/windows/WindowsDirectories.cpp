// The drive letters and their working directories, directories opened and listed, the clock.
#include <algorithm>
#include <new>

#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

// The listing is read in blocks this large.
constexpr DWORD ListingBlock = 64 * 1024;
// A directory is held without sharing its deletion, so that it stays the directory it was
// reached as for as long as it is held (the POSIX host's descriptors give the same).
constexpr DWORD DirectorySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD ListingAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD EnteringAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::wstring RootOf(std::uint8_t drive) { return std::wstring(L"\\\\?\\") + static_cast<wchar_t>(L'A' + drive) + L":\\"; }

// The full path that the host gives for a short one, however long it is.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return L"";
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length + 1);
  }
}

bool Hidden(DWORD attributes) { return attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM); }

// A reparse point's tag is not in this listing: the entry is looked at before it is used.
HostEntry ListedEntry(const FILE_ID_BOTH_DIR_INFO& found, std::wstring_view name) {
  const DWORD attributes = found.FileAttributes;
  return {Utf8Name(name), attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryKind::Unknown : KindOf(attributes, 0),
          Hidden(attributes)};
}

// A file system that cannot list a folder by its handle (some network drives) answers so.
bool ListsOnlyByName(DWORD error) { return error == ERROR_INVALID_PARAMETER; }

}  // namespace

std::wstring FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  }
  path.resize(length > 0 && length < path.size() ? length : 0);
  return path;
}

std::uint8_t DriveOfFullPath(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) path.remove_prefix(4);
  if (path.size() < 2 || path[1] != L':') return HostPrimitives::NoDrive;
  const wchar_t letter = path[0] >= L'a' && path[0] <= L'z' ? path[0] - 0x20 : path[0];
  return letter >= L'A' && letter <= L'Z' ? static_cast<std::uint8_t>(letter - L'A') : HostPrimitives::NoDrive;
}

HostEntry ListedEntry(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  const DWORD tag = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? found.dwReserved0 : 0;
  return {Utf8Name(found.cFileName), KindOf(attributes, tag), Hidden(attributes)};
}

// A network folder as the working directory has no letter, and no other drive stands for it.
std::uint8_t WindowsHost::CurrentDrive() { return DriveOfFullPath(FullPath(L".")); }

bool WindowsHost::DriveExists(std::uint8_t drive) {
  if (drive >= 26) return false;
  const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExW(root, &free, nullptr, nullptr) != 0;
}

// "X:" alone is the drive's working directory, as cmd.exe keeps it: the process's own for its
// drive, the =X: environment variable for the others, the root without one.
DosStatus WindowsHost::WorkingDirectory(std::uint8_t drive, std::vector<std::string>& components) {
  components.clear();
  if (drive >= 26) return DosAnswer::InvalidDrive;
  const wchar_t letter = static_cast<wchar_t>(L'A' + drive);
  const std::wstring full = FullPath(std::wstring{letter, L':'});
  if (full.size() < 3 || (full[0] != letter && full[0] != letter + 0x20) || full[1] != L':' || full[2] != L'\\')
    return DosAnswer::InvalidDrive;
  for (std::size_t start = 3; start <= full.size();) {
    const std::size_t end = std::min(full.find(L'\\', start), full.size());
    if (end > start) components.push_back(Utf8Name(std::wstring_view(full).substr(start, end - start)));
    start = end + 1;
  }
  return DosAnswer::Ok;
}

// Windows gives a handle of the working directory for the current drive only, and none to the
// program: each drive's is opened here at its first use and kept for the run.
HostHandle WindowsHost::WorkingDirectoryHandle(std::uint8_t drive) {
  if (drive >= 26) return {};
  if (!Working[drive]) {
    std::vector<std::string> components;
    if (!WorkingDirectory(drive, components).Ok()) return {};
    HostHandle opened;
    bool listable = false;
    if (!OpenDirectoryPath(drive, components, opened, listable).Ok()) return {};
    Working[drive] = Native(opened);
  }
  return Wrapped(Working[drive]);
}

DosStatus WindowsHost::OpenDirectoryByPath(const std::wstring& path, HostHandle& directory, bool& listable) {
  listable = true;
  HANDLE opened = CreateFileW(path.c_str(), ListingAccess, DirectorySharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    listable = false;
    opened = CreateFileW(path.c_str(), EnteringAccess, DirectorySharing, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Look);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(opened, &information) || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(opened);
    return DosAnswer::PathNotFound;
  }
  // The path with every link on the way resolved, so that a link changed later cannot lead the
  // names inside elsewhere.
  const std::wstring final = FinalPath(opened);
  try {
    DirectoryPaths[opened] = final.empty() ? path : final;
  } catch (const std::bad_alloc&) {
    CloseHandle(opened);
    return DosAnswer::OutOfMemory;
  }
  directory = Wrapped(opened);
  return DosAnswer::Ok;
}

DosStatus WindowsHost::OpenDirectoryPath(std::uint8_t drive, const std::vector<std::string>& components,
                                         HostHandle& directory, bool& listable) {
  if (drive >= 26) return DosAnswer::PathNotFound;
  std::wstring path = RootOf(drive);
  for (const std::string& component : components) {
    if (path.back() != L'\\') path += L'\\';
    path += WideName(component);
  }
  return OpenDirectoryByPath(path, directory, listable);
}

DosStatus WindowsHost::OpenDirectory(HostHandle parent, const std::string& name, HostHandle& directory,
                                     bool& listable) {
  return OpenDirectoryByPath(PathAt(parent, name), directory, listable);
}

std::wstring WindowsHost::PathAt(HostHandle directory, const std::string& name) const {
  const auto found = DirectoryPaths.find(Native(directory));
  std::wstring path = found == DirectoryPaths.end() ? std::wstring() : found->second;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + WideName(name);
}

// A long path has no "..": the parent is the path without its last component, the root's its own.
DosStatus WindowsHost::ParentIdentity(HostHandle directory, FileIdentity& parent) {
  const auto found = DirectoryPaths.find(Native(directory));
  if (found == DirectoryPaths.end()) return DosAnswer::PathNotFound;
  std::wstring path = found->second;
  const std::size_t last = path.find_last_of(L'\\');
  // \\?\C:\ is seven characters: its backslash stays with the drive.
  if (last != std::wstring::npos && last + 1 < path.size()) path.resize(last == 6 ? 7 : last);
  HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Look);
  EntryStatus status;
  const DosStatus looked = StatusOfHandle(opened, status);
  CloseHandle(opened);
  parent = status.Identity;
  return looked;
}

// Through the directory's own handle: a listing of exactly the directory held.
DosStatus WindowsHost::ListDirectory(HostHandle directory, bool listable, std::vector<HostEntry>& listing) {
  listing.clear();
  HANDLE reading = Native(directory);
  HANDLE second = INVALID_HANDLE_VALUE;
  if (!listable) {
    const auto found = DirectoryPaths.find(reading);
    if (found == DirectoryPaths.end()) return DosAnswer::PathNotFound;
    second = CreateFileW(found->second.c_str(), ListingAccess, DirectorySharing | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (second == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), HostOperation::Look);
    reading = second;
  }
  DWORD error = 0;
  bool byName = false;
  try {
    std::vector<std::uint64_t> block(ListingBlock / sizeof(std::uint64_t));
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
      if (!GetFileInformationByHandleEx(reading, kind, block.data(), ListingBlock)) {
        error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) error = 0;
        byName = kind == FileIdBothDirectoryRestartInfo && ListsOnlyByName(error);
        break;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
      for (DWORD at = 0;;) {
        const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
        const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") listing.push_back(ListedEntry(*found, name));
        if (found->NextEntryOffset == 0) break;
        at += found->NextEntryOffset;
      }
    }
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  if (byName) {
    const auto found = DirectoryPaths.find(Native(directory));
    return found == DirectoryPaths.end() ? DosAnswer::PathNotFound : ListByName(found->second, listing);
  }
  return error == 0 ? DosAnswer::Ok : HostFailure(error, HostOperation::Look);
}

DosStatus ListByName(const std::wstring& folder, std::vector<HostEntry>& listing) {
  listing.clear();
  const std::wstring pattern = folder + (folder.ends_with(L'\\') ? L"*" : L"\\*");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? DosAnswer::Ok : HostFailure(error, HostOperation::Look);
  }
  DWORD error = 0;
  try {
    do {
      const std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") listing.push_back(ListedEntry(found));
    } while (FindNextFileW(search, &found));
    error = GetLastError();
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? DosAnswer::Ok : HostFailure(error, HostOperation::Look);
}

HostTime WindowsHost::Now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return TimeOf(static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

// Through the time zone's rules for that date, as Explorer shows a file's time.
CalendarTime WindowsHost::LocalTime(const HostTime& time) {
  const std::uint64_t ticks = static_cast<std::uint64_t>((time.Seconds + 11644473600LL) * 10000000LL + time.Nanoseconds / 100);
  const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{}, local{};
  if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return {};
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace orvandl
