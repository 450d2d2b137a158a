// Drive C: over the host's root: paths resolved through name tables, searches, handles, the replacement.
#include "HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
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

#if defined(O_PATH)
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int DirectoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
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

// A directory that cannot be reached or read leads nowhere; only device failures and the lack of
// descriptors are told apart.
DosStatus DirectoryFailure(int error) {
  const DosStatus status = HostFailure(error, HostOperation::Look);
  if (status.Device || status.Code == DosCode::TooManyOpenFiles) return status;
  return PathNotFound;
}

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

// Copies the original's access ACL, or drops one the work file inherited, so that the result
// never grants more than the original did.
void TakeOverAcl(int originalDirectory, const std::string& originalName, int workFd, bool copy) {
  std::vector<char> acl;
  if (copy) {
    UniqueFd original(openat(originalDirectory, originalName.c_str(), O_RDONLY | FileFlags));
    if (original.Get() >= 0) {
      const ssize_t size = fgetxattr(original.Get(), AclAttribute, nullptr, 0);
      if (size > 0) {
        acl.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(original.Get(), AclAttribute, acl.data(), acl.size());
        acl.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      }
    }
  }
  if (!acl.empty() && fsetxattr(workFd, AclAttribute, acl.data(), acl.size(), 0) == 0) return;
  fremovexattr(workFd, AclAttribute);
}

// Owner and group where the process may set them, then the permission bits; the set-id bits
// only when both owner and group were kept, the group's bits no wider than the others' when the
// group was not.
void TakeOverAccess(int workFd, const struct stat& work, const struct stat& original, int originalDirectory,
                    const std::string& originalName) {
  bool ownerKept = work.st_uid == original.st_uid;
  bool groupKept = work.st_gid == original.st_gid;
  if (!ownerKept || !groupKept) {
    if (fchown(workFd, original.st_uid, original.st_gid) == 0) {
      ownerKept = groupKept = true;
    } else if (!groupKept && fchown(workFd, static_cast<uid_t>(-1), original.st_gid) == 0) {
      groupKept = true;
    }
  }
  mode_t mode = original.st_mode & (0777 | S_ISUID | S_ISGID);
  if (!(ownerKept && groupKept)) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (!groupKept) mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
  TakeOverAcl(originalDirectory, originalName, workFd, groupKept);
  fchmod(workFd, mode);
}

// A refused replacement leaves the work file as a later run may reuse it; true when it is the
// user's own again (otherwise a later run refuses it rather than write it).
bool GiveBackWorkFile(int workFd, const struct stat& work) {
  fremovexattr(workFd, AclAttribute);
  fchmod(workFd, WorkFileMode);
  return fchown(workFd, work.st_uid, work.st_gid) == 0;
}

int RenameWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // Where the file system cannot refuse a taken name itself, it is looked for first.
  struct stat taken;
  if (fstatat(toDirectory, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromDirectory, from, toDirectory, to);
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

// Opens a directory by its absolute host path. A path longer than the host takes in one piece
// (its DOS form can still be short) is walked one component at a time, as the host would.
int OpenHostDirectory(const std::string& hostPath) {
  const int whole = open(hostPath.c_str(), DirectoryFlags);
  if (whole >= 0 || errno != ENAMETOOLONG) return whole;
  int at = open("/", DirectoryFlags);
  for (std::size_t start = 1; at >= 0 && start < hostPath.size();) {
    const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
    if (end > start) {
      const int next = openat(at, hostPath.substr(start, end - start).c_str(), DirectoryFlags);
      const int error = errno;
      close(at);
      at = next;
      errno = error;
    }
    start = end + 1;
  }
  return at;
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
    case ENOTDIR:
    case ENAMETOOLONG: return PathNotFound;
    case EMFILE:
    case ENFILE: return DosStatus::Failure(DosCode::TooManyOpenFiles);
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

struct HostFiles::Directory {
  NameTable Names;
  bool Listed = false;
  // Listed while the directory's time was as recent as the clock's grain: a change made in the
  // same tick after the listing would leave that time as it is, so the next look lists again.
  bool ListedTooSoon = false;
  FileId Id{};
  struct timespec Modified {};
};

struct HostFiles::Place {
  DosStatus Status;
  UniqueFd Fd;
  Directory* Parent = nullptr;
  std::string HostPath;
  // The DOS name of the last component, a to z raised; empty when the path ends in a separator.
  std::string Leaf;

  int DirectoryFd() const { return Fd.Get(); }
  const NameTable::Entry* Entry() const { return Parent->Names.Find(Leaf); }
};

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

HostFiles::HostFiles() : InstanceTag(NewInstanceTag()) {}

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

// --- Drives and the working directory ---

std::uint8_t HostFiles::CurrentDrive() { return DriveC; }

DosStatus HostFiles::DriveFreeSpace(std::uint8_t drive) {
  return drive == DriveC ? Ok : DosStatus::Failure(DosCode::InvalidDrive);
}

DosStatus HostFiles::CurrentDirectory(std::uint8_t drive, std::string& path) {
  if (drive != DriveC) return DosStatus::Failure(DosCode::InvalidDrive);
  struct stat here;
  if (stat(".", &here) != 0 || here.st_nlink == 0) return DosStatus::Failure(DosCode::InvalidDrive);
  if (!WorkingDirectoryKnown || WorkingDirectoryId != IdOf(here)) {
    WorkingDirectoryId = IdOf(here);
    if (!LearnWorkingDirectory().Ok()) return DosStatus::Failure(DosCode::InvalidDrive);
  }
  path = WorkingDirectoryDos;
  return Ok;
}

// Each component takes its name in its parent's table; the resolutions are kept, so that paths
// through the working directory resolve even where a parent cannot be listed.
DosStatus HostFiles::LearnWorkingDirectory() {
  WorkingDirectoryKnown = false;
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return DosStatus::Failure(DosCode::InvalidDrive);
    buffer.resize(buffer.size() * 2);
  }
  const std::string physical(buffer.data());
  if (physical.empty() || physical[0] != '/') return DosStatus::Failure(DosCode::InvalidDrive);

  std::vector<std::string> hostComponents;
  for (std::size_t start = 1; start <= physical.size();) {
    const std::size_t end = std::min(physical.find('/', start), physical.size());
    if (end > start) hostComponents.push_back(physical.substr(start, end - start));
    start = end + 1;
  }
  std::string host = "/";
  std::string key;
  std::string dos;
  for (const std::string& component : hostComponents) {
    std::string name;
    int fd = -1;
    Directory* directory = nullptr;
    if (OpenDirectory(host, fd, directory).Ok()) {
      UniqueFd guard(fd);
      if (const std::string* given = directory->Names.DosNameOf(component)) name = *given;
    }
    if (name.empty()) name = StandaloneDosName(component);
    host = JoinHost(host, component);
    key += "\\" + name;
    Resolved.insert_or_assign(key, host);
    if (!dos.empty()) dos += '\\';
    dos += name;
  }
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
    if (!CurrentDirectory(DriveC, working).Ok()) {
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

  place.Status = ResolveDirectory(components, place.HostPath);
  if (!place.Status.Ok()) return place;
  int fd = -1;
  place.Status = OpenDirectory(place.HostPath, fd, place.Parent);
  place.Fd = UniqueFd(fd);
  return place;
}

DosStatus HostFiles::ResolveDirectory(const std::vector<std::string>& components, std::string& hostPath) {
  hostPath.assign(1, '/');
  std::string key;
  for (const std::string& component : components) {
    key += '\\';
    key += RaiseLetters(component);
    if (const auto known = Resolved.find(key); known != Resolved.end()) {
      hostPath = known->second;
      continue;
    }
    int fd = -1;
    Directory* directory = nullptr;
    if (const DosStatus status = OpenDirectory(hostPath, fd, directory); !status.Ok()) return status;
    UniqueFd guard(fd);
    const NameTable::Entry* entry = directory->Names.Find(component);
    if (!entry) return PathNotFound;
    hostPath = JoinHost(hostPath, entry->HostName);
    Resolved.emplace(key, hostPath);
  }
  return Ok;
}

DosStatus HostFiles::OpenDirectory(const std::string& hostPath, int& fd, Directory*& directory) {
  UniqueFd opened(OpenHostDirectory(hostPath));
  if (opened.Get() < 0) return DirectoryFailure(errno);
  if (const DosStatus status = CurrentNames(hostPath, opened.Get(), directory); !status.Ok()) return status;
  fd = opened.Release();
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

// The table is read again only when the directory is another one or has changed since the
// program's last look or own change.
DosStatus HostFiles::CurrentNames(const std::string& hostPath, int fd, Directory*& directory) {
  struct stat status;
  if (fstat(fd, &status) != 0) return DirectoryFailure(errno);
  std::unique_ptr<Directory>& slot = Directories[hostPath];
  if (!slot) slot = std::make_unique<Directory>();
  directory = slot.get();
  if (directory->Listed && !directory->ListedTooSoon && directory->Id == IdOf(status) &&
      directory->Modified.tv_sec == status.st_mtim.tv_sec && directory->Modified.tv_nsec == status.st_mtim.tv_nsec)
    return Ok;
  const bool tooSoon = ChangedWithinClockGrain(status.st_mtim);

  const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return DirectoryFailure(errno);
  DIR* stream = fdopendir(listFd);
  if (!stream) {
    const int error = errno;
    close(listFd);
    return DirectoryFailure(error);
  }
  std::vector<HostEntry> listing;
  errno = 0;
  while (const dirent* found = readdir(stream)) {
    const std::string_view name(found->d_name);
    if (name != "." && name != "..") listing.push_back(HostEntry{std::string(name), KindOf(found->d_type)});
    errno = 0;
  }
  const int error = errno;
  closedir(stream);
  if (error != 0) return DirectoryFailure(error);

  directory->Names.Refresh(listing);
  directory->Listed = true;
  directory->ListedTooSoon = tooSoon;
  directory->Id = IdOf(status);
  directory->Modified = status.st_mtim;
  return Ok;
}

// After a change of the program's own, made in the table already, the directory's new time is
// what later looks compare with.
void HostFiles::NoteOwnChange(Directory& directory, int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    directory.Listed = false;
    return;
  }
  directory.Id = IdOf(status);
  directory.Modified = status.st_mtim;
  // The table now holds what the program itself made, as any own change does.
  directory.ListedTooSoon = false;
}

// --- Searches ---

void HostFiles::SetTransferArea(SearchBlock& block) { Area = &block; }

DosStatus HostFiles::FindFirst(const std::string& pattern, std::uint8_t) {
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
  search.HostPath = place.HostPath;
  search.Pattern = place.Leaf;
  search.Generation = place.Parent->Names.Generation();
  SetSearchId(block, InstanceTag, id);
  const DosStatus found = NextFound(search, place.DirectoryFd(), *place.Parent);
  if (!found.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return found.Device ? found : FileNotFound;
  }
  return Ok;
}

DosStatus HostFiles::FindNext() {
  SearchBlock& block = *Area;
  const std::uint32_t id = SearchIdOf(block, InstanceTag);
  const auto running = Searches.find(id);
  if (running == Searches.end()) return NoMoreFiles;
  int fd = -1;
  Directory* directory = nullptr;
  DosStatus found = OpenDirectory(running->second.HostPath, fd, directory);
  if (found.Ok()) {
    UniqueFd guard(fd);
    found = NextFound(running->second, fd, *directory);
  }
  if (!found.Ok()) {
    Searches.erase(running);
    SetSearchId(block, InstanceTag, 0);
    return found.Device ? found : NoMoreFiles;
  }
  return Ok;
}

// The cursor walks the table in directory order; when the table was read anew its positions
// mean nothing, so the walk starts over and the names already given keep it from repeating. A
// name without wildcards is looked up at once, so that the delete's own search of one file costs
// the same in any directory.
DosStatus HostFiles::NextFound(Search& search, int fd, Directory& directory) {
  const NameTable& names = directory.Names;
  if (search.Generation != names.Generation()) {
    search.Generation = names.Generation();
    search.Cursor = 0;
  }
  search.LastUse = ++SearchClock;
  // True when the entry was given, or when looking at it met a device failure (in answer).
  const auto offer = [&](const NameTable::Entry& entry, DosStatus& answer) {
    if (!entry.Present || entry.Hidden() || entry.Kind == EntryKind::Directory || entry.Kind == EntryKind::Other)
      return false;
    if (!WildcardMatch(search.Pattern, entry.DosName) || search.Given.count(entry.DosName)) return false;
    struct stat status;
    if (fstatat(fd, entry.HostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      answer = HostFailure(errno, HostOperation::Look);
      return answer.Device != 0;
    }
    if (!S_ISREG(status.st_mode)) return false;
    FillArea(*Area, entry.DosName, status);
    search.Given.insert(entry.DosName);
    answer = Ok;
    return true;
  };
  DosStatus answer = NoMoreFiles;
  if (const auto exact = ExactName(search.Pattern)) {
    const NameTable::Entry* entry = search.Given.empty() ? names.Find(*exact) : nullptr;
    if (entry && offer(*entry, answer)) return answer;
    return NoMoreFiles;
  }
  for (; search.Cursor < names.Size(); ++search.Cursor) {
    if (!offer(names.At(search.Cursor), answer)) continue;
    if (answer.Ok()) ++search.Cursor;
    return answer;
  }
  return NoMoreFiles;
}

// --- Files ---

DosStatus HostFiles::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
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
  UniqueFd fd(openat(place.DirectoryFd(), entry->HostName.c_str(), O_RDONLY | FileFlags));
  if (fd.Get() < 0) return HostFailure(errno, HostOperation::Look);
  struct stat opened;
  if (fstat(fd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(opened.st_mode) || IdOf(opened) != IdOf(before)) return AccessDenied;
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  FilesRead.insert_or_assign(IdOf(opened), ReadState{opened.st_mtim, opened.st_ctim, opened.st_size});
  return Bind(fd.Release(), OpenAccess::Read, IdOf(opened), handle);
}

DosStatus HostFiles::Create(const std::string& path, DosHandle& handle) {
  handle = 0;
  Place place = Locate(path);
  if (!place.Status.Ok()) return place.Status;
  return OpenForWriting(place, WriteStart::Empty, handle);
}

// The program writes only its work file, so every file opened for writing must be one that the
// user may safely reuse: a regular file of the user's own, one link, not open here already, not
// read-only. It is then set to be readable and writable by its owner only.
DosStatus HostFiles::OpenForWriting(Place& place, WriteStart start, DosHandle& handle) {
  if (place.Leaf.empty()) return start == WriteStart::Empty ? PathNotFound : FileNotFound;
  NameTable& names = place.Parent->Names;
  if (const NameTable::Entry* entry = place.Entry()) {
    const std::string host = entry->HostName;
    struct stat before;
    if (fstatat(place.DirectoryFd(), host.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
      return HostFailure(errno, HostOperation::Look);
    if (!S_ISREG(before.st_mode) || !(before.st_mode & S_IWUSR) || before.st_uid != geteuid() ||
        before.st_nlink != 1 || OpenOn(IdOf(before)))
      return AccessDenied;
    UniqueFd fd(openat(place.DirectoryFd(), host.c_str(), O_WRONLY | FileFlags));
    if (fd.Get() < 0) return HostFailure(errno, HostOperation::Change);
    struct stat opened;
    if (fstat(fd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Change);
    if (!S_ISREG(opened.st_mode) || IdOf(opened) != IdOf(before) || opened.st_nlink != 1) return AccessDenied;
    if (const DosStatus held = HoldWorkFile(fd.Get(), IdOf(opened)); !held.Ok()) return held;
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    if ((opened.st_mode & 07777) != WorkFileMode && fchmod(fd.Get(), WorkFileMode) != 0)
      return HostFailure(errno, HostOperation::Change);
    if (start == WriteStart::Empty && ftruncate(fd.Get(), 0) != 0) return HostFailure(errno, HostOperation::Change);
    return Bind(fd.Release(), OpenAccess::Write, IdOf(opened), handle);
  }
  if (start == WriteStart::Existing) return FileNotFound;

  const std::string host = names.HostNameFor(place.Leaf);
  UniqueFd fd(openat(place.DirectoryFd(), host.c_str(), O_WRONLY | O_CREAT | O_EXCL | FileFlags, WorkFileMode));
  if (fd.Get() < 0) return HostFailure(errno, HostOperation::MakeEntry);
  names.Add(host, EntryKind::File, place.Leaf);
  NoteOwnChange(*place.Parent, place.DirectoryFd());
  struct stat opened;
  if (fstat(fd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Change);
  if (const DosStatus held = HoldWorkFile(fd.Get(), IdOf(opened)); !held.Ok()) return held;
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  // The creation mask may have taken bits away that the work file needs.
  if ((opened.st_mode & 07777) != WorkFileMode) fchmod(fd.Get(), WorkFileMode);
  return Bind(fd.Release(), OpenAccess::Write, IdOf(opened), handle);
}

DosStatus HostFiles::Bind(int fd, OpenAccess access, FileId id, DosHandle& handle) {
  auto file = std::make_unique<OpenFile>();
  file->Fd = UniqueFd(fd);
  file->Access = access;
  file->Id = id;
  auto free = std::find(Handles.begin(), Handles.end(), nullptr);
  if (free == Handles.end()) {
    if (Handles.size() >= 0xFFFFu - FirstHandle) return DosStatus::Failure(DosCode::TooManyOpenFiles);
    free = Handles.insert(Handles.end(), nullptr);
  }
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
  const int holder = fcntl(fd, F_DUPFD_CLOEXEC, 3);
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
  if (!WorkFiles.count(IdOf(status))) {
    UniqueFd probe(openat(place.DirectoryFd(), host.c_str(), O_RDONLY | FileFlags));
    if (probe.Get() >= 0 && flock(probe.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return InUse;
  }
  if (unlinkat(place.DirectoryFd(), host.c_str(), 0) != 0) return HostFailure(errno, HostOperation::Change);
  place.Parent->Names.Remove(host);
  NoteOwnChange(*place.Parent, place.DirectoryFd());
  FailedWrites.erase(IdOf(status));
  ReleaseWorkFile(IdOf(status));
  return Ok;
}

DosStatus HostFiles::Rename(const std::string& oldPath, const std::string& newPath) {
  const char oldDrive = DriveLetterOf(oldPath);
  const char newDrive = DriveLetterOf(newPath);
  if (oldDrive && newDrive && oldDrive != newDrive) return DosStatus::Failure(DosCode::NotSameDevice);
  Place from = Locate(oldPath);
  if (!from.Status.Ok()) return from.Status;
  Place to = Locate(newPath);
  if (!to.Status.Ok()) return to.Status;
  const NameTable::Entry* entry = from.Entry();
  if (!entry) return FileNotFound;
  const std::string oldHost = entry->HostName;
  struct stat status;
  if (fstatat(from.DirectoryFd(), oldHost.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  if (!S_ISREG(status.st_mode)) return AccessDenied;
  if (to.Leaf.empty() || to.Entry()) return AccessDenied;
  const std::string newHost = to.Parent->Names.HostNameFor(to.Leaf);
  if (RenameWithoutReplacing(from.DirectoryFd(), oldHost.c_str(), to.DirectoryFd(), newHost.c_str()) != 0)
    return HostFailure(errno, HostOperation::Change);
  if (from.Parent == to.Parent) {
    to.Parent->Names.Rename(oldHost, newHost, to.Leaf);
  } else {
    from.Parent->Names.Remove(oldHost);
    to.Parent->Names.Add(newHost, EntryKind::File, to.Leaf);
    NoteOwnChange(*from.Parent, from.DirectoryFd());
  }
  NoteOwnChange(*to.Parent, to.DirectoryFd());
  return Ok;
}

DosStatus HostFiles::Replace(const std::string& workPath, const std::string& originalPath) {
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
  struct stat workDirectory;
  struct stat originalDirectory;
  if (fstat(work.DirectoryFd(), &workDirectory) != 0 || fstat(original.DirectoryFd(), &originalDirectory) != 0)
    return HostFailure(errno, HostOperation::Look);
  const auto read = FilesRead.find(IdOf(originalStatus));
  if (!WorkFiles.count(IdOf(workStatus)) || IdOf(workDirectory) != IdOf(originalDirectory) ||
      read == FilesRead.end() || !SameTime(read->second.Modified, originalStatus.st_mtim) ||
      !SameTime(read->second.Changed, originalStatus.st_ctim) || read->second.Size != originalStatus.st_size)
    return AccessDenied;

  UniqueFd workFd(openat(work.DirectoryFd(), workHost.c_str(), O_RDONLY | FileFlags));
  if (workFd.Get() < 0) return HostFailure(errno, HostOperation::Change);
  struct stat opened;
  if (fstat(workFd.Get(), &opened) != 0) return HostFailure(errno, HostOperation::Change);
  if (IdOf(opened) != IdOf(workStatus)) return AccessDenied;
  TakeOverAccess(workFd.Get(), opened, originalStatus, original.DirectoryFd(), originalHost);

  if (renameat(work.DirectoryFd(), workHost.c_str(), original.DirectoryFd(), originalHost.c_str()) != 0) {
    const int error = errno;
    GiveBackWorkFile(workFd.Get(), opened);
    return HostFailure(error, HostOperation::Change);
  }
  ReleaseWorkFile(IdOf(opened));
  FilesRead.erase(IdOf(originalStatus));
  work.Parent->Names.Remove(workHost);
  NoteOwnChange(*work.Parent, work.DirectoryFd());
  if (original.Parent != work.Parent) NoteOwnChange(*original.Parent, original.DirectoryFd());
  return Ok;
}

}  // namespace orvandl
