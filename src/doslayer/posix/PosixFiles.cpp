// Files relative to their directory's descriptor: looked at, opened, made, renamed, locked, exchanged.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "PosixErrors.h"
#include "PosixHost.h"
#include "PosixIo.h"

namespace orvandl {
namespace {

constexpr mode_t WorkFileMode = 0600;
// O_NONBLOCK: should a device or a FIFO take an entry's place after its check, opening it must not hang.
constexpr int FileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int Fd(HostHandle handle) { return static_cast<int>(handle.Value); }

// The user who runs the program, asked once: every look at an entry compares its owner with it.
uid_t EffectiveUser() {
  static const uid_t user = geteuid();
  return user;
}

HostTime TimeOf(const struct timespec& time) { return {time.tv_sec, static_cast<std::int32_t>(time.tv_nsec)}; }

// Looks at a file just opened. The descriptor is closed when the look fails.
DosStatus Opened(int fd, HostOperation operation, HostHandle& file, EntryStatus& opened) {
  if (fd < 0) return HostFailure(errno, operation);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return HostFailure(error, HostOperation::Change);
  }
  // O_NONBLOCK stays: it changes nothing for a regular file's reads and writes, and any other
  // kind of entry is given back unread.
  opened = StatusOf(status);
  file = HostHandle{fd};
  return DosAnswer::Ok;
}

// A lock that another holds is a file in use; a file system without locks (flock answers
// ENOLCK, EINVAL or EOPNOTSUPP) cannot guard a work file, so that work file is not used.
DosStatus LockAnswer(int error) {
  return error == EWOULDBLOCK ? DosAnswer::InUse : DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation);
}

}  // namespace

EntryStatus StatusOf(const struct stat& status) {
  EntryStatus entry;
  entry.Kind = S_ISREG(status.st_mode)   ? EntryKind::File
               : S_ISDIR(status.st_mode) ? EntryKind::Directory
                                         : EntryKind::Other;
  entry.Identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  entry.Size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  entry.Modified = TimeOf(status.st_mtim);
  entry.Changed = TimeOf(status.st_ctim);
  entry.ReadOnly = !(status.st_mode & S_IWUSR);
  entry.OwnedByUser = status.st_uid == EffectiveUser();
  entry.OwnerOnly = (status.st_mode & 07777) == WorkFileMode;
  entry.Links = static_cast<std::uint32_t>(status.st_nlink);
  entry.Owner = status.st_uid;
  entry.Group = status.st_gid;
  return entry;
}

// Through the descriptor, the working directory's through AT_FDCWD.
DosStatus PosixHost::Status(HostHandle handle, EntryStatus& status) {
  struct stat found;
  if (fstatat(Fd(handle), "", &found, AT_EMPTY_PATH) != 0) return HostFailure(errno, HostOperation::Look);
  status = StatusOf(found);
  return DosAnswer::Ok;
}

DosStatus PosixHost::StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) {
  struct stat found;
  if (fstatat(Fd(directory), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Look);
  status = StatusOf(found);
  return DosAnswer::Ok;
}

DosStatus PosixHost::OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                              EntryStatus& opened) {
  const bool writing = access == OpenAccess::Write;
  int fd = -1;
#if defined(O_NOATIME)
  // Reading leaves the access time alone where the host allows it (the file's owner, or a process
  // that may act for any owner), which spares the disk a write for every file read.
  if (!writing) fd = openat(Fd(directory), name.c_str(), O_RDONLY | O_NOATIME | FileFlags);
  if (writing || (fd < 0 && errno == EPERM))
#endif
    fd = openat(Fd(directory), name.c_str(), (writing ? O_WRONLY : O_RDONLY) | FileFlags);
  return Opened(fd, writing ? HostOperation::Change : HostOperation::Look, file, opened);
}

// A file made and not looked at is removed again.
DosStatus PosixHost::CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) {
  const int fd = openat(Fd(directory), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | FileFlags, WorkFileMode);
  if (fd < 0) return HostFailure(errno, HostOperation::MakeEntry);
  const DosStatus status = Opened(fd, HostOperation::Change, file, made);
  if (!status.Ok()) unlinkat(Fd(directory), name.c_str(), 0);
  return status;
}

DosStatus PosixHost::MakeOwnerOnly(HostHandle file, const EntryStatus& status) {
  if (status.OwnerOnly || fchmod(Fd(file), WorkFileMode) == 0) return DosAnswer::Ok;
  return HostFailure(errno, HostOperation::Change);
}

DosStatus PosixHost::Rewind(HostHandle file) {
  if (lseek(Fd(file), 0, SEEK_SET) != 0) return HostFailure(errno, HostOperation::Transfer);
  return DosAnswer::Ok;
}

DosStatus PosixHost::Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) {
  ssize_t read;
  do read = ::read(Fd(file), bytes, count);
  while (read < 0 && errno == EINTR);
  got = read > 0 ? static_cast<std::size_t>(read) : 0;
  return read < 0 ? HostFailure(errno, HostOperation::Transfer) : DosAnswer::Ok;
}

DosStatus PosixHost::Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
  const Transfer transfer = WriteAll(Fd(file), bytes, count);
  written = transfer.Written;
  if (transfer.Error == 0) return DosAnswer::Ok;
  return LackOfSpace(transfer.Error) ? DosAnswer::DiskFull : HostFailure(transfer.Error, HostOperation::Transfer);
}

DosStatus PosixHost::Truncate(HostHandle file, TruncateAt at) {
  off_t position = 0;
  if (at == TruncateAt::Position && (position = lseek(Fd(file), 0, SEEK_CUR)) < 0)
    return HostFailure(errno, HostOperation::Change);
  if (ftruncate(Fd(file), position) != 0) return HostFailure(errno, HostOperation::Change);
  return DosAnswer::Ok;
}

// A close interrupted by a signal has closed the descriptor all the same.
DosStatus PosixHost::Close(HostHandle handle) {
  if (close(Fd(handle)) == 0 || errno == EINTR) return DosAnswer::Ok;
  return LackOfSpace(errno) ? DosAnswer::DiskFull : HostFailure(errno, HostOperation::Transfer);
}

void PosixHost::CloseReplaced(HostHandle file) { ReplacedCloses.Close(Fd(file)); }

bool PosixHost::FinishReplacedCloses() { return ReplacedCloses.Finish(); }

DosStatus PosixHost::Remove(HostHandle directory, const std::string& name) {
  if (unlinkat(Fd(directory), name.c_str(), 0) != 0) return HostFailure(errno, HostOperation::Change);
  return DosAnswer::Ok;
}

DosStatus PosixHost::MayWrite(HostHandle directory, const std::string& name) {
  if (faccessat(Fd(directory), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return HostFailure(errno, HostOperation::Change);
  return DosAnswer::Ok;
}

// The lock belongs to the open file, so a second descriptor keeps it past the handle's close.
DosStatus PosixHost::LockWorkFile(HostHandle file, HostHandle& holder) {
  holder = HostHandle{};
  if (flock(Fd(file), LOCK_EX | LOCK_NB) != 0) return LockAnswer(errno);
  const int second = fcntl(Fd(file), F_DUPFD_CLOEXEC, 3);
  if (second < 0) return HostFailure(errno, HostOperation::Look);
  holder = HostHandle{second};
  return DosAnswer::Ok;
}

bool PosixHost::LockedByAnotherRun(HostHandle directory, const std::string& name) {
  const int probe = openat(Fd(directory), name.c_str(), O_RDONLY | FileFlags);
  if (probe < 0) return false;
  const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(probe);
  return locked;
}

// Under the entry's own lock, taken as a run takes its work file's: a run that holds it keeps it,
// and a run that opens it meanwhile finds it gone once it has the lock. A link, device, FIFO or
// socket is never opened; a file the user may not open is no work file of a run of the user's.
DosStatus PosixHost::RemoveLeftover(HostHandle directory, const std::string& name, const EntryStatus& looked) {
  if (looked.Kind != EntryKind::File) return Remove(directory, name);
  const int fd = openat(Fd(directory), name.c_str(), O_RDONLY | FileFlags);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == ELOOP || errno == ENXIO) return Remove(directory, name);
    return HostFailure(errno, HostOperation::Look);
  }
  DosStatus status = DosAnswer::Ok;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) status = DosAnswer::InUse;
  struct stat held;
  struct stat named;
  if (status.Ok() && (fstat(fd, &held) != 0 || fstatat(Fd(directory), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                      StatusOf(held).Identity != looked.Identity || StatusOf(named).Identity != looked.Identity))
    status = DosAnswer::InUse;
  if (status.Ok()) status = Remove(directory, name);
  close(fd);
  return status;
}

// A shared lock, which every run's exclusive one meets: it goes with the handle's close.
DosStatus PosixHost::ReadWorkFile(HostHandle file) {
  if (flock(Fd(file), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return DosAnswer::InUse;
  return DosAnswer::Ok;
}

// Its own open file's lock, as the work file's: it goes with the handle's close.
DosStatus PosixHost::HoldReplaced(HostHandle original) {
  if (flock(Fd(original), LOCK_EX | LOCK_NB) != 0) return LockAnswer(errno);
  return DosAnswer::Ok;
}

// A replacing rename starts this writeback by itself on ext4; an exchange does not.
DosStatus PosixHost::StartWriteback(HostHandle file) {
  if (sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno == EINVAL || errno == ENOSYS ||
      errno == ESPIPE)
    return DosAnswer::Ok;
  return HostFailure(errno, HostOperation::Transfer);
}

void PosixHost::StartWritebackOf(HostHandle file, std::uint64_t from, std::uint64_t count) {
  sync_file_range(Fd(file), static_cast<off64_t>(from), static_cast<off64_t>(count), SYNC_FILE_RANGE_WRITE);
}

DosStatus PosixHost::Exchange(HostHandle directory, const std::string& name, HostHandle otherDirectory,
                              const std::string& otherName, bool& supported) {
  supported = true;
#if defined(RENAME_EXCHANGE)
  if (renameat2(Fd(directory), name.c_str(), Fd(otherDirectory), otherName.c_str(), RENAME_EXCHANGE) == 0)
    return DosAnswer::Ok;
#else
  errno = ENOSYS;
#endif
  supported = errno != EINVAL && errno != ENOSYS;
  return HostFailure(errno, HostOperation::Change);
}

DosStatus PosixHost::RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                                const std::string& to) {
  if (renameat(Fd(fromDirectory), from.c_str(), Fd(toDirectory), to.c_str()) != 0)
    return HostFailure(errno, HostOperation::Change);
  return DosAnswer::Ok;
}

}  // namespace orvandl
