// Drive C: over the host's root: paths resolved through name tables, searches, handles, the replacement.
#include "HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>

#include "PosixIo.h"
#include "WildcardMatch.h"

namespace orvandl {
namespace {

constexpr std::uint8_t DriveC = 2;
constexpr DosHandle FirstHandle = 5;
// The host moves bytes in blocks this large beneath the program's 512-byte transfers.
constexpr std::size_t BlockSize = 64 * 1024;
static_assert(BlockSize > 0xFFFF, "one transfer of the program always fits in a block");
// Searches nobody finished (a block dropped in the middle) are let go, the least recently used first.
constexpr std::size_t SearchLimit = 256;
constexpr mode_t WorkFileMode = 0600;
// Directory descriptors held between services, beyond those the current service uses: enough for
// a run's few folders, few enough to leave the open-file limit to the channels.
constexpr std::size_t HeldLimit = 8;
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
// O_NONBLOCK: should a device or a FIFO take an entry's place after its check, opening it must not hang.
constexpr int FileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr char AclAttribute[] = "system.posix_acl_access";

const DosStatus Ok{};
const DosStatus FileNotFound = DosStatus::Failure(DosCode::FileNotFound);
const DosStatus PathNotFound = DosStatus::Failure(DosCode::PathNotFound);
const DosStatus AccessDenied = DosStatus::Failure(DosCode::AccessDenied);
const DosStatus InvalidHandle = DosStatus::Failure(DosCode::InvalidHandle);
const DosStatus NoMoreFiles = DosStatus::Failure(DosCode::NoMoreFiles);
const DosStatus DiskFull = DosStatus::Failure(DosCode::DiskFull);
const DosStatus InUse = DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
const DosStatus OutOfMemory = DosStatus::Failure(DosCode::InsufficientMemory);
const DosStatus TooManyOpenFiles = DosStatus::Failure(DosCode::TooManyOpenFiles);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : Fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : Fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(-1); }
  int Get() const { return Fd; }
  int Release() { return std::exchange(Fd, -1); }
  void Reset(int fd) {
    if (Fd >= 0) close(Fd);
    Fd = fd;
  }

 private:
  int Fd = -1;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string JoinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::pair<std::uint64_t, std::uint64_t> IdOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

bool LackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
bool LackOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// A directory that cannot be reached or read leads nowhere; only device failures, the lack of
// descriptors and of memory are told apart.
DosStatus DirectoryFailure(int error) {
  const DosStatus status = HostFailure(error, HostOperation::Look);
  if (status.Device || status.Code == DosCode::TooManyOpenFiles || status.Code == DosCode::InsufficientMemory)
    return status;
  return PathNotFound;
}

// The status of a directory through its descriptor, the working directory's through AT_FDCWD.
int StatDirectory(int fd, struct stat& status) { return fstatat(fd, "", &status, AT_EMPTY_PATH); }

ssize_t ReadSome(int fd, std::uint8_t* bytes, std::size_t count) {
  ssize_t got;
  do got = read(fd, bytes, count);
  while (got < 0 && errno == EINTR);
  return got;
}

// The DOS date and time of a host time; outside the years a DOS date holds, the nearest it holds.
void SetDosTime(SearchBlock& area, time_t modified) {
  struct tm local {};
  localtime_r(&modified, &local);
  const int year = local.tm_year + 1900;
  if (year < 1980) {
    area.Date = (1 << 5) | 1;
    area.Time = 0;
  } else if (year > 2107) {
    area.Date = (127 << 9) | (12 << 5) | 31;
    area.Time = (23 << 11) | (59 << 5) | 29;
  } else {
    area.Date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    area.Time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  }
}

void FillArea(SearchBlock& area, const std::string& name, const struct stat& status) {
  area.Attribute = (status.st_mode & S_IWUSR) ? 0 : DosAttribute::ReadOnly;
  area.Size = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(status.st_size);
  SetDosTime(area, status.st_mtime);
  area.SetFoundName(name);
}

// The search id in a block's system state, behind a mark of this object, so that a block filled
// by another object or never used reads as no search.
constexpr std::uint8_t SearchMark[2] = {'O', 'V'};

std::uint32_t ReadNumber(const SearchBlock& block, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(block.SystemState[at + i]) << (8 * i);
  return value;
}

void WriteNumber(SearchBlock& block, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) block.SystemState[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t SearchIdOf(const SearchBlock& block, std::uint32_t tag) {
  if (block.SystemState[0] != SearchMark[0] || block.SystemState[1] != SearchMark[1]) return 0;
  if (ReadNumber(block, 2) != tag) return 0;
  return ReadNumber(block, 6);
}

void SetSearchId(SearchBlock& block, std::uint32_t tag, std::uint32_t id) {
  block.SystemState.fill(0);
  if (id == 0) return;
  block.SystemState[0] = SearchMark[0];
  block.SystemState[1] = SearchMark[1];
  WriteNumber(block, 2, tag);
  WriteNumber(block, 6, id);
}

std::uint32_t NewInstanceTag() {
  static std::atomic<std::uint32_t> next{1};
  return next++;
}

// Splits text at both separators onto components; empty components and "." vanish, ".." takes
// the one before it away (never above the root).
void AddComponents(std::string_view text, std::vector<std::string>& components) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view component = text.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
    start = end + 1;
  }
}

// Whether the original carries an access ACL, and its bytes when it does; 0 or the host's error.
int ReadAcl(int originalFd, std::vector<char>& acl) {
  acl.clear();
  const ssize_t size = fgetxattr(originalFd, AclAttribute, nullptr, 0);
  if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  if (size == 0) return 0;
  try {
    acl.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const ssize_t got = fgetxattr(originalFd, AclAttribute, acl.data(), acl.size());
  if (got < 0) return errno;
  acl.resize(static_cast<std::size_t>(got));
  return 0;
}

// The work file takes exactly the original's owner, group, ACL and permission bits, set-id and
// sticky bits included, or the host's error when any of them does not hold: a replacement that
// kept less would widen or narrow who may use the file.
int TakeOverAccess(int workFd, const struct stat& work, int originalFd, const struct stat& original) {
  if ((work.st_uid != original.st_uid || work.st_gid != original.st_gid) &&
      fchown(workFd, original.st_uid, original.st_gid) != 0)
    return errno;
  std::vector<char> acl;
  if (const int error = ReadAcl(originalFd, acl); error != 0) return error;
  if (!acl.empty()) {
    if (fsetxattr(workFd, AclAttribute, acl.data(), acl.size(), 0) != 0) return errno;
  } else if (fremovexattr(workFd, AclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
    // One the work file inherited from its folder's default ACL must not stay.
    return errno;
  }
  // After the ACL, whose mask the group bits then set, as the original's are.
  if (fchmod(workFd, original.st_mode & 07777) != 0) return errno;
  // The host drops a set-id bit silently where the process may not set it.
  struct stat result;
  if (fstat(workFd, &result) != 0) return errno;
  if (result.st_uid != original.st_uid || result.st_gid != original.st_gid ||
      (result.st_mode & 07777) != (original.st_mode & 07777))
    return EPERM;
  return 0;
}

// What a failed takeover answers: the replacement is refused, unless memory ran out.
DosStatus TakeOverFailure(int error) { return error == ENOMEM ? OutOfMemory : AccessDenied; }

// A refused replacement leaves the work file as a later run may reuse it; true when it is the
// user's own again (otherwise a later run removes it rather than write it).
bool GiveBackWorkFile(int workFd, const struct stat& work) {
  fremovexattr(workFd, AclAttribute);
  fchmod(workFd, WorkFileMode);
  return fchown(workFd, work.st_uid, work.st_gid) == 0;
}

// The one 8.3 name a pattern without wildcards matches, cut as the match cuts its parts.
std::optional<std::string> ExactName(std::string_view pattern) {
  if (pattern.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  const auto part = [](std::string_view text, std::size_t width) {
    text = text.substr(0, width);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
  };
  const std::size_t dot = pattern.find('.');
  std::string name = part(pattern.substr(0, dot), 8);
  if (dot != std::string_view::npos) {
    const std::string extension = part(pattern.substr(dot + 1), 3);
    if (!extension.empty()) name += "." + extension;
  }
  return name;
}

// Opens a directory, for listing where it may be read, else for looking into; listable tells which.
int OpenDirectoryAt(int at, const char* name, bool& listable) {
  listable = true;
  const int fd = openat(at, name, ListableDirectoryFlags);
  if (fd >= 0 || errno != EACCES) return fd;
  listable = false;
  return openat(at, name, EnterableDirectoryFlags);
}

// Opens a directory by its absolute host path. A path longer than the host takes in one piece
// (its DOS form can still be short) is walked one component at a time, as the host would.
int OpenHostDirectory(const std::string& hostPath, bool& listable) {
  const int whole = OpenDirectoryAt(AT_FDCWD, hostPath.c_str(), listable);
  if (whole >= 0 || errno != ENAMETOOLONG) return whole;
  int at = open("/", EnterableDirectoryFlags);
  for (std::size_t start = 1; at >= 0 && start < hostPath.size();) {
    const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
    if (end > start) {
      const int next = OpenDirectoryAt(at, hostPath.substr(start, end - start).c_str(), listable);
      const int error = errno;
      close(at);
      at = next;
      errno = error;
    }
    start = end + 1;
  }
  return at;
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
      if (name != "." && name != "..") listing.push_back(HostEntry{std::string(name), KindOf(found->d_type)});
      at += found->d_reclen;
    }
  }
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The drive letter a path names, or 0 when it names none.
char DriveLetterOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return static_cast<char>(path[0] & ~0x20);
  return 0;
}

}  // namespace

DosStatus HostFailure(int error, HostOperation operation) {
  switch (error) {
    case ENOENT: return FileNotFound;
    case ENOMEM: return OutOfMemory;
    case ENOTDIR:
    case ENAMETOOLONG: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case EFBIG: return AccessDenied;
    case EBUSY:
    case ETXTBSY: return DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
    case EAGAIN: return DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation);
    case ENOSPC:
    case EDQUOT:
      return operation == HostOperation::Transfer ? AccessDenied
                                                  : DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry);
    case EXDEV: return DosStatus::Failure(DosCode::NotSameDevice);
    case EROFS: return DosStatus::DeviceFailure(DeviceCondition::WriteProtected);
    case ENXIO:
    case ENODEV: return DosStatus::DeviceFailure(DeviceCondition::NotReady);
#if defined(ENOMEDIUM)
    case ENOMEDIUM: return DosStatus::DeviceFailure(DeviceCondition::NotReady);
#endif
#if defined(EMEDIUMTYPE)
    case EMEDIUMTYPE: return DosStatus::DeviceFailure(DeviceCondition::UnknownMedium);
#endif
    default: return DosStatus::DeviceFailure(DeviceCondition::OtherFailure);
  }
}

// A DOS directory once resolved: the host directory it reached (device and inode) stays its
// directory for the run, and every step inside it is made relative to its descriptor.
struct HostFiles::Directory {
  Directory* Parent = nullptr;
  // Its name in the parent; empty for the root.
  std::string HostName;
  FileId Id{};
  // Held while it is among the directories recently used; -1 once let go.
  UniqueFd Fd;
  bool Listable = false;
  std::uint64_t LastUse = 0;
  // The subdirectories resolved through it, by DOS name.
  std::unordered_map<std::string, std::unique_ptr<Directory>> Children;

  NameTable Names;
  bool Listed = false;
  // Listed while the directory's time was as recent as the clock's grain: a change made in the
  // same tick after the listing would leave that time as it is, so the next look lists again.
  bool ListedTooSoon = false;
  struct timespec Modified {};

  // The host path it was reached by, for opening it again once let go.
  std::string HostPath() const {
    if (!Parent) return "/";
    return JoinHost(Parent->HostPath(), HostName);
  }
};

struct HostFiles::Place {
  DosStatus Status;
  // Not owned: the directory's held descriptor, or AT_FDCWD for the working directory.
  int Fd = -1;
  Directory* Parent = nullptr;
  // The DOS name of the last component, a to z raised; empty when the path ends in a separator.
  std::string Leaf;

  int DirectoryFd() const { return Fd; }
  const NameTable::Entry* Entry() const { return Parent->Names.Find(Leaf); }
};

bool HostFiles::Readable(const Directory& directory, int fd) {
  return fd >= 0 && fd == directory.Fd.Get() && directory.Listable;
}

struct HostFiles::OpenFile {
  UniqueFd Fd;
  OpenAccess Access = OpenAccess::Read;
  FileId Id{};
  std::unique_ptr<std::uint8_t[]> Buffer;
  // Reading: the bytes read ahead still to deliver. Writing: Pending bytes held back.
  std::size_t Start = 0;
  std::size_t End = 0;
  std::size_t Pending = 0;
  // A write fell short: nothing more is taken, and the file may not replace an original.
  bool WriteFailed = false;
};

HostFiles::HostFiles() : Root(std::make_unique<Directory>()), InstanceTag(NewInstanceTag()) {}

// Bytes still held back reach their files; nobody is left to hear of a failure.
HostFiles::~HostFiles() {
  for (auto& file : Handles) {
    if (!file) continue;
    if (file->Access == OpenAccess::Write && file->Pending > 0 && !file->WriteFailed)
      WriteAll(file->Fd.Get(), file->Buffer.get(), file->Pending);
  }
  for (const auto& [id, holder] : WorkFiles)
    if (holder >= 0) close(holder);
}

// --- Held directories ---

template <typename Opening>
int HostFiles::OpenWithRoom(Opening open) {
  int fd = open();
  if (fd < 0 && LackOfDescriptors(errno) && ReleaseHeld()) fd = open();
  return fd;
}

bool HostFiles::ReleaseHeld() {
  bool released = false;
  std::erase_if(Held, [&](Directory* directory) {
    if (directory->LastUse == Service) return false;
    directory->Fd.Reset(-1);
    released = true;
    return true;
  });
  return released;
}

void HostFiles::Hold(Directory& directory, int fd, bool listable) {
  directory.Fd.Reset(fd);
  directory.Listable = listable;
  directory.LastUse = Service;
  Held.push_back(&directory);
  if (Held.size() <= HeldLimit) return;
  const auto oldest = std::min_element(Held.begin(), Held.end(), [](const Directory* left, const Directory* right) {
    return left->LastUse < right->LastUse;
  });
  if ((*oldest)->LastUse == Service) return;
  (*oldest)->Fd.Reset(-1);
  Held.erase(oldest);
}

void HostFiles::LetGo(Directory& directory) {
  directory.Fd.Reset(-1);
  std::erase(Held, &directory);
}

// The root is opened once as the first directory of the run; its identity is then fixed as any other's.
DosStatus HostFiles::ReachRoot(int& fd) {
  if (Root->Id == FileId{}) {
    bool listable = false;
    UniqueFd opened(OpenWithRoom([&] { return OpenDirectoryAt(AT_FDCWD, "/", listable); }));
    struct stat status;
    if (opened.Get() < 0 || StatDirectory(opened.Get(), status) != 0) return DirectoryFailure(errno);
    Root->Id = IdOf(status);
    Hold(*Root, opened.Release(), listable);
  }
  return DirectoryFd(*Root, fd);
}

DosStatus HostFiles::DirectoryFd(Directory& directory, int& fd) {
  directory.LastUse = Service;
  if (directory.Fd.Get() >= 0) {
    fd = directory.Fd.Get();
    return Ok;
  }
  struct stat status;
  if (&directory == WorkingDirectory && StatDirectory(AT_FDCWD, status) == 0 && IdOf(status) == directory.Id) {
    fd = AT_FDCWD;
    return Ok;
  }
  const std::string hostPath = directory.HostPath();
  bool listable = false;
  UniqueFd opened(OpenWithRoom([&] { return OpenHostDirectory(hostPath, listable); }));
  if (opened.Get() < 0) return DirectoryFailure(errno);
  if (StatDirectory(opened.Get(), status) != 0) return DirectoryFailure(errno);
  // Its path now leads to another directory (swapped for a link, say): nothing is done there.
  if (IdOf(status) != directory.Id) return PathNotFound;
  fd = opened.Get();
  Hold(directory, opened.Release(), listable);
  return Ok;
}

// --- Drives and the working directory ---

std::uint8_t HostFiles::CurrentDrive() { return DriveC; }

DosStatus HostFiles::DriveFreeSpace(std::uint8_t drive) {
  return drive == DriveC ? Ok : DosStatus::Failure(DosCode::InvalidDrive);
}

DosStatus HostFiles::CurrentDirectory(std::uint8_t drive, std::string& path) {
  ++Service;
  if (drive != DriveC) return DosStatus::Failure(DosCode::InvalidDrive);
  return KnownWorkingDirectory(path);
}

// The working directory's DOS form, learned again only when the process is elsewhere.
DosStatus HostFiles::KnownWorkingDirectory(std::string& path) {
  struct stat here;
  if (StatDirectory(AT_FDCWD, here) != 0 || here.st_nlink == 0) return DosStatus::Failure(DosCode::InvalidDrive);
  if (!WorkingDirectoryKnown || WorkingDirectoryId != IdOf(here)) {
    WorkingDirectoryId = IdOf(here);
    if (!LearnWorkingDirectory(IdOf(here)).Ok()) return DosStatus::Failure(DosCode::InvalidDrive);
  }
  path = WorkingDirectoryDos;
  return Ok;
}

// One pass down the physical path: each component takes its name in its parent's table and
// becomes a directory of the run, so that paths through the working directory resolve even where
// a parent cannot be listed. At most two descriptors at a time, one when no more are to be had.
DosStatus HostFiles::LearnWorkingDirectory(FileId here) {
  WorkingDirectoryKnown = false;
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return DosStatus::Failure(DosCode::InvalidDrive);
    buffer.resize(buffer.size() * 2);
  }
  const std::string physical(buffer.data());
  if (physical.empty() || physical[0] != '/') return DosStatus::Failure(DosCode::InvalidDrive);

  int atFd = -1;
  if (!ReachRoot(atFd).Ok()) return DosStatus::Failure(DosCode::InvalidDrive);
  Directory* at = Root.get();
  bool atListable = Readable(*Root, atFd);
  // The descriptor of the level being walked when it is not the root's held one.
  UniqueFd walking;
  std::string dos;
  for (std::size_t start = 1; start <= physical.size();) {
    const std::size_t end = std::min(physical.find('/', start), physical.size());
    if (end == start) {
      start = end + 1;
      continue;
    }
    const std::string component = physical.substr(start, end - start);
    std::string name;
    if (CurrentNames(*at, atFd, atListable).Ok())
      if (const std::string* given = at->Names.DosNameOf(component)) name = *given;
    if (name.empty()) name = StandaloneDosName(component);

    bool listable = false;
    int next = OpenWithRoom([&] { return OpenDirectoryAt(atFd, component.c_str(), listable); });
    if (next < 0 && LackOfDescriptors(errno)) {
      // No second descriptor: the level is let go and the next one opened by its path; its ".."
      // must then be the level it was looked for in.
      walking.Reset(-1);
      if (at == Root.get()) LetGo(*Root);
      next = OpenDirectoryAt(AT_FDCWD, physical.substr(0, end).c_str(), listable);
      struct stat parent;
      if (next >= 0 && (fstatat(next, "..", &parent, 0) != 0 || IdOf(parent) != at->Id)) {
        close(next);
        return DosStatus::Failure(DosCode::InvalidDrive);
      }
    }
    if (next < 0) return DosStatus::Failure(DosCode::InvalidDrive);
    walking.Reset(next);
    struct stat status;
    if (StatDirectory(next, status) != 0) return DosStatus::Failure(DosCode::InvalidDrive);

    std::unique_ptr<Directory>& child = at->Children[name];
    if (!child) {
      child = std::make_unique<Directory>();
      child->Parent = at;
      child->HostName = component;
      child->Id = IdOf(status);
    }
    // A name resolved earlier in the run keeps its directory: where that is another one now, the
    // working directory has no DOS form in this run.
    if (child->Id != IdOf(status)) return DosStatus::Failure(DosCode::InvalidDrive);
    at = child.get();
    atFd = next;
    atListable = listable;
    if (!dos.empty()) dos += '\\';
    dos += name;
    start = end + 1;
  }
  if (at->Id != here) return DosStatus::Failure(DosCode::InvalidDrive);
  WorkingDirectory = at;
  WorkingDirectoryDos = std::move(dos);
  WorkingDirectoryKnown = true;
  return Ok;
}

// --- Paths and name tables ---

HostFiles::Place HostFiles::Locate(const std::string& dosPath) {
  Place place;
  std::string_view rest(dosPath);
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    place.Status = PathNotFound;
    return place;
  }
  if (rest.size() >= 2 && rest[1] == ':') {
    if ((rest[0] & ~0x20) != 'C') {
      place.Status = PathNotFound;
      return place;
    }
    rest.remove_prefix(2);
  }
  std::vector<std::string> components;
  if (rest.empty() || !IsSeparator(rest[0])) {
    std::string working;
    if (!KnownWorkingDirectory(working).Ok()) {
      place.Status = PathNotFound;
      return place;
    }
    AddComponents(working, components);
  }
  std::size_t lastSeparator = rest.size();
  while (lastSeparator > 0 && !IsSeparator(rest[lastSeparator - 1])) --lastSeparator;
  std::string_view leaf = rest.substr(lastSeparator);
  std::string_view directoryPart = rest.substr(0, lastSeparator);
  AddComponents(directoryPart, components);
  if (leaf == "." || leaf == "..") {
    AddComponents(leaf, components);
    leaf = {};
  }
  place.Leaf = RaiseLetters(leaf);

  place.Status = ResolveDirectory(components, place.Parent);
  if (!place.Status.Ok()) return place;
  place.Status = DirectoryFd(*place.Parent, place.Fd);
  if (place.Status.Ok()) place.Status = CurrentNames(*place.Parent, place.Fd, Readable(*place.Parent, place.Fd));
  return place;
}

DosStatus HostFiles::ResolveDirectory(const std::vector<std::string>& components, Directory*& directory) {
  Directory* at = Root.get();
  if (Root->Id == FileId{}) {
    int fd = -1;
    if (const DosStatus status = ReachRoot(fd); !status.Ok()) return status;
  }
  for (const std::string& component : components) {
    std::unique_ptr<Directory>& child = at->Children[RaiseLetters(component)];
    if (child) {
      at = child.get();
      continue;
    }
    // Resolved for the first time: looked up in its parent's table, opened relative to the parent.
    int fd = -1;
    DosStatus status = DirectoryFd(*at, fd);
    if (status.Ok()) status = CurrentNames(*at, fd, Readable(*at, fd));
    const NameTable::Entry* entry = status.Ok() ? at->Names.Find(component) : nullptr;
    if (status.Ok() && !entry) status = PathNotFound;
    bool listable = false;
    UniqueFd opened;
    if (status.Ok()) {
      opened.Reset(OpenWithRoom([&] { return OpenDirectoryAt(fd, entry->HostName.c_str(), listable); }));
      struct stat found;
      if (opened.Get() < 0 || StatDirectory(opened.Get(), found) != 0) {
        status = DirectoryFailure(errno);
      } else {
        child = std::make_unique<Directory>();
        child->Parent = at;
        child->HostName = entry->HostName;
        child->Id = IdOf(found);
      }
    }
    if (!status.Ok()) {
      at->Children.erase(RaiseLetters(component));
      return status;
    }
    Hold(*child, opened.Release(), listable);
    at = child.get();
  }
  directory = at;
  return Ok;
}

namespace {

// True when a directory's time is so recent that a further change in the same tick of the host's
// file clock (a few milliseconds, coarser than the times it records) would not change it.
bool ChangedWithinClockGrain(const struct timespec& modified) {
  constexpr long long GrainNanoseconds = 50'000'000;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long age = (static_cast<long long>(now.tv_sec) - modified.tv_sec) * 1'000'000'000LL +
                        (now.tv_nsec - modified.tv_nsec);
  return age < GrainNanoseconds;
}

}  // namespace

// The table is read again only when the directory has changed since the program's last look or
// own change. A listing needs no descriptor beyond the directory's own, where that one may be read.
DosStatus HostFiles::CurrentNames(Directory& directory, int fd, bool readable) {
  struct stat status;
  if (StatDirectory(fd, status) != 0) return DirectoryFailure(errno);
  if (IdOf(status) != directory.Id) return PathNotFound;
  if (directory.Listed && !directory.ListedTooSoon && SameTime(directory.Modified, status.st_mtim)) return Ok;
  const bool tooSoon = ChangedWithinClockGrain(status.st_mtim);

  UniqueFd reading;
  int listFd = fd;
  if (!readable) {
    reading.Reset(OpenWithRoom([&] { return openat(fd, ".", ListableDirectoryFlags); }));
    if (reading.Get() < 0) return DirectoryFailure(errno);
    listFd = reading.Get();
  }
  std::vector<HostEntry> listing;
  int error = 0;
  try {
    error = ListEntries(listFd, listing);
    if (error == 0) directory.Names.Refresh(listing);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error != 0) return DirectoryFailure(error);
  directory.Listed = true;
  directory.ListedTooSoon = tooSoon;
  directory.Modified = status.st_mtim;
  return Ok;
}

// After a change of the program's own, made in the table already, the directory's new time is
// what later looks compare with.
void HostFiles::NoteOwnChange(Directory& directory, int fd) {
  struct stat status;
  if (StatDirectory(fd, status) != 0) {
    directory.Listed = false;
    return;
  }
  directory.Modified = status.st_mtim;
  // The table now holds what the program itself made, as any own change does.
  directory.ListedTooSoon = false;
}

// --- Searches ---

void HostFiles::SetTransferArea(SearchBlock& block) { Area = &block; }

// The names a search may give are taken from the table at its first call, in directory order, so
// that nothing done to the folder afterwards (a listing refused, no descriptor left) ends it early.
// A name without wildcards is looked up at once, so that the delete's own search of one file costs
// the same in any directory.
DosStatus HostFiles::FindFirst(const std::string& pattern, std::uint8_t) {
  ++Service;
  SearchBlock& block = *Area;
  std::uint32_t id = SearchIdOf(block, InstanceTag);
  Place place = Locate(pattern);
  if (!place.Status.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return place.Status;
  }
  if (!Searches.count(id)) {
    if (Searches.size() >= SearchLimit) {
      const auto oldest = std::min_element(Searches.begin(), Searches.end(), [](const auto& left, const auto& right) {
        return left.second.LastUse < right.second.LastUse;
      });
      Searches.erase(oldest);
    }
    id = NextSearchId++;
  }
  Search& search = Searches[id];
  search = Search{};
  search.Folder = place.Parent;
  const NameTable& names = place.Parent->Names;
  const auto candidate = [&](const NameTable::Entry& entry) {
    if (!entry.Present || entry.Hidden() || entry.Kind == EntryKind::Directory || entry.Kind == EntryKind::Other)
      return;
    if (WildcardMatch(place.Leaf, entry.DosName)) search.Names.push_back({entry.DosName, entry.HostName});
  };
  if (const auto exact = ExactName(place.Leaf)) {
    if (const NameTable::Entry* entry = names.Find(*exact)) candidate(*entry);
  } else {
    for (std::size_t index = 0; index < names.Size(); ++index) candidate(names.At(index));
  }
  SetSearchId(block, InstanceTag, id);
  const DosStatus found = NextFound(search);
  if (!found.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return found.Device || found.Code == DosCode::InsufficientMemory ? found : FileNotFound;
  }
  return Ok;
}

DosStatus HostFiles::FindNext() {
  ++Service;
  SearchBlock& block = *Area;
  const std::uint32_t id = SearchIdOf(block, InstanceTag);
  const auto running = Searches.find(id);
  if (running == Searches.end()) return NoMoreFiles;
  const DosStatus found = NextFound(running->second);
  if (!found.Ok()) {
    Searches.erase(running);
    SetSearchId(block, InstanceTag, 0);
    return found.Device || found.Code == DosCode::InsufficientMemory ? found : NoMoreFiles;
  }
  return Ok;
}

// The next listed name that is still a plain file. An entry gone since the listing is passed
// over; one that cannot be looked at is given all the same, so that the file operation that
// follows meets the failure and reports it.
DosStatus HostFiles::NextFound(Search& search) {
  search.LastUse = ++SearchClock;
  int fd = -1;
  const DosStatus reached = DirectoryFd(*search.Folder, fd);
  if (reached.Device || reached.Code == DosCode::InsufficientMemory) return reached;
  for (; search.Cursor < search.Names.size(); ++search.Cursor) {
    const Search::Candidate& name = search.Names[search.Cursor];
    struct stat status {};
    if (!reached.Ok() || fstatat(fd, name.HostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      const DosStatus failure = reached.Ok() ? HostFailure(errno, HostOperation::Look) : reached;
      if (failure.Device || failure.Code == DosCode::InsufficientMemory) return failure;
      if (failure.Code == DosCode::FileNotFound) continue;
      status = {};
      status.st_mode = S_IFREG | S_IWUSR;
    }
    if (!S_ISREG(status.st_mode)) continue;
    FillArea(*Area, name.DosName, status);
    ++search.Cursor;
    return Ok;
  }
  return NoMoreFiles;
}

// --- Files ---

DosStatus HostFiles::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  ++Service;
  handle = 0;
  Place place = Locate(path);
  if (!place.Status.Ok()) return place.Status;
  if (access == OpenAccess::Write) return OpenForWriting(place, WriteStart::Existing, handle);
  const NameTable::Entry* entry = place.Entry();
  if (!entry) return FileNotFound;
  struct stat before;
  if (fstatat(place.DirectoryFd(), entry->HostName.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(before.st_mode)) return AccessDenied;
  UniqueFd fd(OpenWithRoom([&] { return openat(place.DirectoryFd(), entry->HostName.c_str(), O_RDONLY | FileFlags); }));
  if (fd.Get() < 0) return HostFailure(errno, HostOperation::Look);
  struct stat opened;
  if (fstat(fd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(opened.st_mode) || IdOf(opened) != IdOf(before)) return AccessDenied;
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  FilesRead.insert_or_assign(IdOf(opened), ReadState{opened.st_mtim, opened.st_ctim, opened.st_size});
  const DosStatus bound = Bind(fd.Get(), OpenAccess::Read, IdOf(opened), handle);
  if (bound.Ok()) fd.Release();
  return bound;
}

DosStatus HostFiles::Create(const std::string& path, DosHandle& handle) {
  ++Service;
  handle = 0;
  Place place = Locate(path);
  if (!place.Status.Ok()) return place.Status;
  return OpenForWriting(place, WriteStart::Empty, handle);
}

namespace {

// True when another run holds the file as its work file.
bool HeldByAnotherRun(int directoryFd, const char* name) {
  UniqueFd probe(openat(directoryFd, name, O_RDONLY | FileFlags));
  return probe.Get() >= 0 && flock(probe.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

// The program writes only its work file, so every file opened for writing must be one that the
// user may safely reuse: a regular file of the user's own, one link, not open here already, not
// read-only. Any other entry of that name, except a directory, is a leftover that may not be
// reused: it is removed, never followed, and the file made afresh. It is then readable and
// writable by its owner only.
DosStatus HostFiles::OpenForWriting(Place& place, WriteStart start, DosHandle& handle) {
  if (place.Leaf.empty()) return start == WriteStart::Empty ? PathNotFound : FileNotFound;
  NameTable& names = place.Parent->Names;
  if (const NameTable::Entry* entry = place.Entry()) {
    const std::string host = entry->HostName;
    struct stat before;
    if (fstatat(place.DirectoryFd(), host.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
      return HostFailure(errno, HostOperation::Look);
    if (S_ISDIR(before.st_mode) || OpenOn(IdOf(before))) return AccessDenied;
    if (S_ISREG(before.st_mode) && !(before.st_mode & S_IWUSR)) return AccessDenied;
    const bool reusable = S_ISREG(before.st_mode) && before.st_uid == geteuid() && before.st_nlink == 1;
    if (reusable) {
      UniqueFd fd(OpenWithRoom([&] { return openat(place.DirectoryFd(), host.c_str(), O_WRONLY | FileFlags); }));
      if (fd.Get() < 0) return HostFailure(errno, HostOperation::Change);
      struct stat opened;
      if (fstat(fd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Change);
      if (!S_ISREG(opened.st_mode) || IdOf(opened) != IdOf(before) || opened.st_nlink != 1) return AccessDenied;
      if (const DosStatus held = HoldWorkFile(fd.Get(), IdOf(opened)); !held.Ok()) return held;
      fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
      if ((opened.st_mode & 07777) != WorkFileMode && fchmod(fd.Get(), WorkFileMode) != 0)
        return HostFailure(errno, HostOperation::Change);
      if (start == WriteStart::Empty && ftruncate(fd.Get(), 0) != 0) return HostFailure(errno, HostOperation::Change);
      const DosStatus bound = Bind(fd.Get(), OpenAccess::Write, IdOf(opened), handle);
      if (bound.Ok()) fd.Release();
      return bound;
    }
    if (S_ISREG(before.st_mode) && HeldByAnotherRun(place.DirectoryFd(), host.c_str())) return InUse;
    // A sticky folder, or one the user may not write, keeps the leftover: access denied.
    if (unlinkat(place.DirectoryFd(), host.c_str(), 0) != 0) return HostFailure(errno, HostOperation::Change);
    names.Remove(host);
    NoteOwnChange(*place.Parent, place.DirectoryFd());
  }
  if (start == WriteStart::Existing) return FileNotFound;

  const std::string host = names.HostNameFor(place.Leaf);
  UniqueFd fd(OpenWithRoom([&] {
    return openat(place.DirectoryFd(), host.c_str(), O_WRONLY | O_CREAT | O_EXCL | FileFlags, WorkFileMode);
  }));
  if (fd.Get() < 0) return HostFailure(errno, HostOperation::MakeEntry);
  names.Add(host, EntryKind::File, place.Leaf);
  const DosStatus prepared = PrepareWorkFile(fd.Get(), handle);
  if (prepared.Ok()) {
    fd.Release();
  } else {
    // A file made here that cannot be used is no leftover to leave behind.
    fd.Reset(-1);
    unlinkat(place.DirectoryFd(), host.c_str(), 0);
    names.Remove(host);
  }
  NoteOwnChange(*place.Parent, place.DirectoryFd());
  return prepared;
}

// A work file just made: locked, blocking, at its mode, and bound to a handle.
DosStatus HostFiles::PrepareWorkFile(int fd, DosHandle& handle) {
  struct stat opened;
  if (fstat(fd, &opened) != 0) return HostFailure(errno, HostOperation::Change);
  if (const DosStatus held = HoldWorkFile(fd, IdOf(opened)); !held.Ok()) return held;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The creation mask may have taken bits away that the work file needs.
  if ((opened.st_mode & 07777) != WorkFileMode && fchmod(fd, WorkFileMode) != 0) {
    const int error = errno;
    ReleaseWorkFile(IdOf(opened));
    return HostFailure(error, HostOperation::Change);
  }
  const DosStatus bound = Bind(fd, OpenAccess::Write, IdOf(opened), handle);
  if (!bound.Ok()) ReleaseWorkFile(IdOf(opened));
  return bound;
}

// Takes the descriptor over only when it answers Ok.
DosStatus HostFiles::Bind(int fd, OpenAccess access, FileId id, DosHandle& handle) {
  auto free = std::find(Handles.begin(), Handles.end(), nullptr);
  if (free == Handles.end()) {
    if (Handles.size() >= 0xFFFFu - FirstHandle) return TooManyOpenFiles;
    free = Handles.insert(Handles.end(), nullptr);
  }
  auto file = std::make_unique<OpenFile>();
  file->Fd = UniqueFd(fd);
  file->Access = access;
  file->Id = id;
  *free = std::move(file);
  handle = static_cast<DosHandle>(FirstHandle + (free - Handles.begin()));
  return Ok;
}

DosStatus HostFiles::HoldWorkFile(int fd, FileId id) {
  if (WorkFiles.count(id)) return Ok;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return InUse;
    // A file system without locks: the run goes on as it would on DOS.
    WorkFiles.emplace(id, -1);
    return Ok;
  }
  // The lock belongs to the open file, so a second descriptor keeps it past the handle's close.
  const int holder = OpenWithRoom([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 3); });
  if (holder < 0) return HostFailure(errno, HostOperation::Look);
  WorkFiles.emplace(id, holder);
  return Ok;
}

void HostFiles::ReleaseWorkFile(FileId id) {
  const auto held = WorkFiles.find(id);
  if (held == WorkFiles.end()) return;
  if (held->second >= 0) close(held->second);
  WorkFiles.erase(held);
}

HostFiles::OpenFile* HostFiles::Handle(DosHandle handle) {
  if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(Handles.size())) return nullptr;
  return Handles[handle - FirstHandle].get();
}

bool HostFiles::OpenOn(FileId id) const {
  return std::any_of(Handles.begin(), Handles.end(), [&](const auto& file) { return file && file->Id == id; });
}

DosStatus HostFiles::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) {
  moved = 0;
  OpenFile* file = Handle(handle);
  if (!file) return InvalidHandle;
  if (file->Access != OpenAccess::Read) return AccessDenied;
  if (!file->Buffer) file->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
  while (moved < count) {
    if (file->Start == file->End) {
      const ssize_t got = ReadSome(file->Fd.Get(), file->Buffer.get(), BlockSize);
      if (got < 0) return HostFailure(errno, HostOperation::Transfer);
      if (got == 0) break;
      file->Start = 0;
      file->End = static_cast<std::size_t>(got);
    }
    const std::size_t part = std::min<std::size_t>(count - moved, file->End - file->Start);
    std::memcpy(buffer + moved, file->Buffer.get() + file->Start, part);
    file->Start += part;
    moved = static_cast<std::uint16_t>(moved + part);
  }
  return Ok;
}

// Bytes are held back up to a block and written when the block is full; a write that falls short
// shows as fewer bytes moved in the call that met it, or as DiskFull from Close.
DosStatus HostFiles::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) {
  moved = 0;
  OpenFile* file = Handle(handle);
  if (!file) return InvalidHandle;
  if (file->Access != OpenAccess::Write) return AccessDenied;
  if (file->WriteFailed) return Ok;
  if (!file->Buffer) file->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
  if (count == 0) {
    if (const DosStatus flushed = Flush(*file); !flushed.Ok()) return flushed;
    if (file->WriteFailed) return DiskFull;
    const off_t position = lseek(file->Fd.Get(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->Fd.Get(), position) != 0) return HostFailure(errno, HostOperation::Change);
    return Ok;
  }
  if (file->Pending + count <= BlockSize) {
    std::memcpy(file->Buffer.get() + file->Pending, buffer, count);
    file->Pending += count;
    moved = count;
    return Ok;
  }
  // A count never reaches a whole block, so after the flush it fits.
  if (const DosStatus flushed = Flush(*file); !flushed.Ok() || file->WriteFailed) return flushed;
  std::memcpy(file->Buffer.get(), buffer, count);
  file->Pending = count;
  moved = count;
  return Ok;
}

// Writes the bytes held back. A lack of space marks the file failed and is no failure here: the
// caller tells it as a short write. Any other refusal keeps the bytes not yet written waiting, as
// the caller keeps its own block, so that a later attempt writes them in their order.
DosStatus HostFiles::Flush(OpenFile& file) {
  if (file.Pending == 0) return Ok;
  const Transfer transfer = WriteAll(file.Fd.Get(), file.Buffer.get(), file.Pending);
  if (transfer.Error == 0) {
    file.Pending = 0;
    return Ok;
  }
  if (LackOfSpace(transfer.Error)) {
    file.Pending = 0;
    file.WriteFailed = true;
    return Ok;
  }
  std::memmove(file.Buffer.get(), file.Buffer.get() + transfer.Written, file.Pending - transfer.Written);
  file.Pending -= transfer.Written;
  return HostFailure(transfer.Error, HostOperation::Transfer);
}

DosStatus HostFiles::Close(DosHandle handle) {
  if (!Handle(handle)) return InvalidHandle;
  std::unique_ptr<OpenFile> file = std::move(Handles[handle - FirstHandle]);
  DosStatus status = Ok;
  if (file->Access == OpenAccess::Write && !file->WriteFailed) {
    status = Flush(*file);
    if (status.Ok() && file->WriteFailed) status = DiskFull;
  }
  if (close(file->Fd.Release()) != 0 && errno != EINTR && status.Ok()) {
    status = LackOfSpace(errno) ? DiskFull : HostFailure(errno, HostOperation::Transfer);
    if (file->Access == OpenAccess::Write) file->WriteFailed = true;
  }
  // A work file that did not receive all its bytes may never take an original's place.
  if (file->Access == OpenAccess::Write) {
    if (file->WriteFailed || !status.Ok()) FailedWrites.insert(file->Id);
    else FailedWrites.erase(file->Id);
  }
  return status;
}

DosStatus HostFiles::Delete(const std::string& path) {
  ++Service;
  Place place = Locate(path);
  if (!place.Status.Ok()) return place.Status;
  const NameTable::Entry* entry = place.Entry();
  if (!entry) return FileNotFound;
  const std::string host = entry->HostName;
  struct stat status;
  if (fstatat(place.DirectoryFd(), host.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(status.st_mode) || !(status.st_mode & S_IWUSR)) return AccessDenied;
  // A work file that another run is writing is in use, not a leftover.
  if (!WorkFiles.count(IdOf(status)) && HeldByAnotherRun(place.DirectoryFd(), host.c_str())) return InUse;
  if (unlinkat(place.DirectoryFd(), host.c_str(), 0) != 0) return HostFailure(errno, HostOperation::Change);
  place.Parent->Names.Remove(host);
  NoteOwnChange(*place.Parent, place.DirectoryFd());
  FailedWrites.erase(IdOf(status));
  ReleaseWorkFile(IdOf(status));
  return Ok;
}

namespace {

// The two entries change places in one step, or the host's error; EINVAL or ENOSYS where the file
// system cannot exchange.
int Exchange(int fromDirectory, const char* from, int toDirectory, const char* to) {
#if defined(RENAME_EXCHANGE)
  return renameat2(fromDirectory, from, toDirectory, to, RENAME_EXCHANGE);
#else
  errno = ENOSYS;
  return -1;
#endif
}

bool StillAsRead(const struct stat& status, const struct stat& read, const struct timespec& modified, off_t size) {
  return S_ISREG(status.st_mode) && IdOf(status) == IdOf(read) && status.st_size == size &&
         SameTime(status.st_mtim, modified);
}

}  // namespace

// Every check first; then the work file takes exactly the original's access, its bytes are sent
// on their way to the disk, and it changes places with the original in one step. What was
// exchanged out must still be the file that was read, as it was read: otherwise another program
// saved or appended to it in the meantime, the two change places again and the replacement is
// refused, its version under the original's name. Only then is the old file removed, so that a
// kill at any point leaves the original's name holding the old or the new content.
DosStatus HostFiles::Replace(const std::string& workPath, const std::string& originalPath) {
  ++Service;
  const char workDrive = DriveLetterOf(workPath);
  const char originalDrive = DriveLetterOf(originalPath);
  if (workDrive && originalDrive && workDrive != originalDrive) return DosStatus::Failure(DosCode::NotSameDevice);
  Place work = Locate(workPath);
  if (!work.Status.Ok()) return work.Status;
  Place original = Locate(originalPath);
  if (!original.Status.Ok()) return original.Status;
  const NameTable::Entry* workEntry = work.Entry();
  const NameTable::Entry* originalEntry = original.Entry();
  if (!workEntry || !originalEntry) return FileNotFound;
  const std::string workHost = workEntry->HostName;
  const std::string originalHost = originalEntry->HostName;

  struct stat workStatus;
  struct stat originalStatus;
  if (fstatat(work.DirectoryFd(), workHost.c_str(), &workStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(original.DirectoryFd(), originalHost.c_str(), &originalStatus, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(workStatus.st_mode) || !S_ISREG(originalStatus.st_mode) || !(originalStatus.st_mode & S_IWUSR) ||
      IdOf(workStatus) == IdOf(originalStatus) || FailedWrites.count(IdOf(workStatus)))
    return AccessDenied;
  // Only a work file this run wrote may take the place of a file this run read, as it was read,
  // in the same directory.
  const auto read = FilesRead.find(IdOf(originalStatus));
  if (!WorkFiles.count(IdOf(workStatus)) || work.Parent->Id != original.Parent->Id || read == FilesRead.end() ||
      !SameTime(read->second.Modified, originalStatus.st_mtim) ||
      !SameTime(read->second.Changed, originalStatus.st_ctim) || read->second.Size != originalStatus.st_size)
    return AccessDenied;
  const ReadState asRead = read->second;
  // Only a file the user may write, by the host's own check with the effective ids and ACLs: a
  // folder the user may write does not make its files the user's.
  if (faccessat(original.DirectoryFd(), originalHost.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Change);

  UniqueFd workFd(OpenWithRoom([&] { return openat(work.DirectoryFd(), workHost.c_str(), O_RDONLY | FileFlags); }));
  if (workFd.Get() < 0) return HostFailure(errno, HostOperation::Change);
  struct stat opened;
  if (fstat(workFd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Change);
  if (IdOf(opened) != IdOf(workStatus)) return AccessDenied;

  UniqueFd originalFd(
      OpenWithRoom([&] { return openat(original.DirectoryFd(), originalHost.c_str(), O_RDONLY | FileFlags); }));
  int takeOver = originalFd.Get() < 0 ? errno : 0;
  struct stat originalOpened;
  if (takeOver == 0 && fstat(originalFd.Get(), &originalOpened) != 0) takeOver = errno;
  if (takeOver == 0 && IdOf(originalOpened) != IdOf(originalStatus)) return AccessDenied;
  if (takeOver == 0) takeOver = TakeOverAccess(workFd.Get(), opened, originalFd.Get(), originalStatus);
  if (takeOver != 0) {
    GiveBackWorkFile(workFd.Get(), opened);
    return TakeOverFailure(takeOver);
  }
  originalFd.Reset(-1);
  // A replacing rename starts this writeback by itself on ext4; an exchange does not.
  if (sync_file_range(workFd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL && errno != ENOSYS &&
      errno != ESPIPE) {
    const int error = errno;
    GiveBackWorkFile(workFd.Get(), opened);
    return HostFailure(error, HostOperation::Transfer);
  }

  bool oldStillThere = false;
  if (Exchange(work.DirectoryFd(), workHost.c_str(), original.DirectoryFd(), originalHost.c_str()) == 0) {
    struct stat exchanged;
    if (fstatat(work.DirectoryFd(), workHost.c_str(), &exchanged, AT_SYMLINK_NOFOLLOW) != 0 ||
        !StillAsRead(exchanged, originalStatus, asRead.Modified, asRead.Size)) {
      // Should this fail too, the other program's version is the work file's now: nothing is lost.
      Exchange(work.DirectoryFd(), workHost.c_str(), original.DirectoryFd(), originalHost.c_str());
      GiveBackWorkFile(workFd.Get(), opened);
      return AccessDenied;
    }
    oldStillThere = unlinkat(work.DirectoryFd(), workHost.c_str(), 0) != 0;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // Without an exchange, the original is looked at once more just before the rename over it.
    struct stat last;
    DosStatus refused = Ok;
    if (fstatat(original.DirectoryFd(), originalHost.c_str(), &last, AT_SYMLINK_NOFOLLOW) != 0)
      refused = HostFailure(errno, HostOperation::Look);
    else if (!StillAsRead(last, originalStatus, asRead.Modified, asRead.Size))
      refused = AccessDenied;
    else if (renameat(work.DirectoryFd(), workHost.c_str(), original.DirectoryFd(), originalHost.c_str()) != 0)
      refused = HostFailure(errno, HostOperation::Change);
    if (!refused.Ok()) {
      GiveBackWorkFile(workFd.Get(), opened);
      return refused;
    }
  } else {
    const int error = errno;
    GiveBackWorkFile(workFd.Get(), opened);
    return HostFailure(error, HostOperation::Change);
  }
  ReleaseWorkFile(IdOf(opened));
  FilesRead.erase(IdOf(originalStatus));
  // The old file left under the work file's name, should its removal fail, is only a copy.
  if (!oldStillThere) work.Parent->Names.Remove(workHost);
  NoteOwnChange(*work.Parent, work.DirectoryFd());
  if (original.Parent != work.Parent) NoteOwnChange(*original.Parent, original.DirectoryFd());
  return Ok;
}

}  // namespace orvandl
