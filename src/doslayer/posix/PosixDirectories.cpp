// Drive C: over the root directory: the working directory, directories opened and listed, the clock.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <string_view>

#include "PosixErrors.h"
#include "PosixHost.h"

namespace orvandl {
namespace {

constexpr std::uint8_t DriveC = 2;
// The listing is read in blocks this large; on the stack, so that listing allocates nothing of its own.
constexpr std::size_t ListingBlock = 16 * 1024;

// A directory is held open for listing where it may be read, and for looking into where it may
// only be entered (mode 0711).
constexpr int ListableDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#if defined(O_PATH)
constexpr int EnterableDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int EnterableDirectoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int EnterableDirectoryFlags = ListableDirectoryFlags;
#endif

int Fd(HostHandle handle) { return static_cast<int>(handle.Value); }

// A directory that cannot be reached or read leads nowhere; device failures, the lack of
// descriptors and of memory are told apart by the DOS layer.
DosStatus DirectoryAnswer(int fd, HostHandle& directory) {
  if (fd < 0) return HostFailure(errno, HostOperation::Look);
  directory = HostHandle{fd};
  return DosAnswer::Ok;
}

// Opens a directory, for listing where it may be read, else for looking into; listable tells which.
int OpenDirectoryAt(int at, const char* name, bool& listable) {
  listable = true;
  const int fd = openat(at, name, ListableDirectoryFlags);
  if (fd >= 0 || errno != EACCES) return fd;
  listable = false;
  return openat(at, name, EnterableDirectoryFlags);
}

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

// Reads a directory's entries through a descriptor that may be read, from its start.
int ListEntries(int fd, std::vector<HostEntry>& listing) {
  if (lseek(fd, 0, SEEK_SET) != 0) return errno;
  alignas(struct dirent64) char block[ListingBlock];
  for (;;) {
    const ssize_t got = getdents64(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const struct dirent64*>(block + at);
      const std::string_view name(found->d_name);
      if (name != "." && name != "..") listing.push_back(HostEntry{std::string(name), KindOf(found->d_type), name[0] == '.'});
      at += found->d_reclen;
    }
  }
}

}  // namespace

std::uint8_t PosixHost::CurrentDrive() { return DriveC; }

bool PosixHost::DriveExists(std::uint8_t drive) { return drive == DriveC; }

DosStatus PosixHost::WorkingDirectory(std::uint8_t drive, std::vector<std::string>& components) {
  components.clear();
  if (drive != DriveC) return DosAnswer::InvalidDrive;
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return DosAnswer::InvalidDrive;
    buffer.resize(buffer.size() * 2);
  }
  const std::string_view physical(buffer.data());
  if (physical.empty() || physical[0] != '/') return DosAnswer::InvalidDrive;
  for (std::size_t start = 1; start <= physical.size();) {
    const std::size_t end = std::min(physical.find('/', start), physical.size());
    if (end > start) components.emplace_back(physical.substr(start, end - start));
    start = end + 1;
  }
  return DosAnswer::Ok;
}

HostHandle PosixHost::WorkingDirectoryHandle(std::uint8_t drive) {
  return drive == DriveC ? HostHandle{AT_FDCWD} : HostHandle{};
}

// A path longer than the host takes in one piece (its DOS form can still be short) is walked one
// component at a time, as the host would.
DosStatus PosixHost::OpenDirectoryPath(std::uint8_t drive, const std::vector<std::string>& components,
                                       HostHandle& directory, bool& listable) {
  if (drive != DriveC) return DosAnswer::PathNotFound;
  std::string hostPath;
  for (const std::string& component : components) {
    hostPath += '/';
    hostPath += component;
  }
  if (hostPath.empty()) hostPath.push_back('/');
  const int whole = OpenDirectoryAt(AT_FDCWD, hostPath.c_str(), listable);
  if (whole >= 0 || errno != ENAMETOOLONG) return DirectoryAnswer(whole, directory);
  int at = open("/", EnterableDirectoryFlags);
  for (std::size_t index = 0; at >= 0 && index < components.size(); ++index) {
    const int next = OpenDirectoryAt(at, components[index].c_str(), listable);
    const int error = errno;
    close(at);
    at = next;
    errno = error;
  }
  return DirectoryAnswer(at, directory);
}

DosStatus PosixHost::OpenDirectory(HostHandle parent, const std::string& name, HostHandle& directory,
                                   bool& listable) {
  return DirectoryAnswer(OpenDirectoryAt(Fd(parent), name.c_str(), listable), directory);
}

DosStatus PosixHost::ParentIdentity(HostHandle directory, FileIdentity& parent) {
  struct stat status;
  if (fstatat(Fd(directory), "..", &status, 0) != 0) return HostFailure(errno, HostOperation::Look);
  parent = StatusOf(status).Identity;
  return DosAnswer::Ok;
}

DosStatus PosixHost::ListDirectory(HostHandle directory, bool listable, std::vector<HostEntry>& listing) {
  listing.clear();
  int fd = Fd(directory);
  int reading = -1;
  if (!listable) {
    reading = openat(fd, ".", ListableDirectoryFlags);
    if (reading < 0) return HostFailure(errno, HostOperation::Look);
    fd = reading;
  }
  int error = 0;
  try {
    error = ListEntries(fd, listing);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (reading >= 0) close(reading);
  return error == 0 ? DosAnswer::Ok : HostFailure(error, HostOperation::Look);
}

HostTime PosixHost::Now() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<std::int32_t>(now.tv_nsec)};
}

CalendarTime PosixHost::LocalTime(const HostTime& time) {
  const time_t seconds = static_cast<time_t>(time.Seconds);
  struct tm local {};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace orvandl
