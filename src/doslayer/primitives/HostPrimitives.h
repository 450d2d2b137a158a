// The few things a host must do for the DOS layer above it: directories, files, the console and
// the process, in the host's own terms. Each host (src/doslayer/posix/, src/doslayer/windows/)
// implements this once; names, searches, handles and the work-file rules live above it and are shared.
//
// A primitive never throws. It answers with a DosStatus that the host has already made of its own
// error (the table of host errors in host-platform terms): not found, a component that is not a
// directory, too many open files (the DOS layer lets go of held directories and asks again),
// access denied (with SharingViolation for a file in use), out of memory, a device failure.
// Where a lack of space means something of its own, the primitive's comment says so.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DosStatus.h"
#include "ProcessServices.h"
#include "ServiceWords.h"

namespace orvandl {

// A directory or file that the host holds open, opaque to the DOS layer: a descriptor, a Windows
// HANDLE. The DOS layer gives every handle it was given back through Close, except those of
// WorkingDirectory, which it never owns.
struct HostHandle {
  std::intptr_t Value = -1;

  bool Valid() const { return Value != -1; }
  friend bool operator==(const HostHandle&, const HostHandle&) = default;
};

// What makes a file the same file while names come and go: its volume and its number there.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t File = 0;
  // The number's upper half, where the host numbers files in 128 bits (ReFS); 0 elsewhere.
  std::uint64_t FileHigh = 0;

  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// A host time to the host's own precision, compared exactly.
struct HostTime {
  std::int64_t Seconds = 0;
  std::int32_t Nanoseconds = 0;

  friend bool operator==(const HostTime&, const HostTime&) = default;
};

// A local calendar time, as the user's clock shows it: the host applies its time zone.
struct CalendarTime {
  int Year = 1980;
  int Month = 1;   // 1 to 12
  int Day = 1;     // 1 to 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;  // 0 to 60
};

// What an entry is, as the listing says and as a look at the entry itself says. Other: a symbolic
// link, a junction or other reparse point, a device, a FIFO, a socket: never opened as a file.
enum class EntryKind : std::uint8_t { Unknown, File, Directory, Other };

// One entry as the host lists it, in the host's own name (UTF-8).
struct HostEntry {
  std::string HostName;
  EntryKind Kind = EntryKind::Unknown;
  // The host's hidden mark, which no search passes: a leading dot on POSIX, the hidden or system
  // attribute on Windows.
  bool Hidden = false;
};

// An entry or an open file, looked at without following a link.
struct EntryStatus {
  // Never Unknown here.
  EntryKind Kind = EntryKind::Other;
  FileIdentity Identity;
  std::uint64_t Size = 0;
  // The last write of the content.
  HostTime Modified;
  // The last change of the entry itself (its content, name or access): POSIX's ctime.
  HostTime Changed;
  // The host's read-only mark: POSIX's owner write bit clear, Windows' read-only attribute.
  bool ReadOnly = false;
  // The user who runs the program owns it.
  bool OwnedByUser = false;
  // Readable and writable by its owner only, as a work file is kept.
  bool OwnerOnly = false;
  // Names the file has; 0 for a directory that has been removed.
  std::uint32_t Links = 1;
  // The host's numbers of its owner and group (uid and gid on POSIX), for GiveBackWorkFile; 0
  // where the host has no such numbers.
  std::uint64_t Owner = 0;
  std::uint64_t Group = 0;
  // Its content is stored encrypted for its owner (Windows' EFS): a file that takes its place must
  // be so from its first byte, never written in plain text on the way.
  bool Encrypted = false;
};

// What the host can tell of an entry and its folder beyond their status, for the lines that
// explain a failure; each answer is the host's best knowledge, true where it cannot tell.
struct EntryFindings {
  bool SymbolicLink = false;
  bool MayRead = true;
  bool MayWrite = true;
  // The user may make and remove entries in the folder, and the folder is the user's own.
  bool FolderWritable = true;
  bool FolderOwnedByUser = true;
  // The process that holds the entry as its work file (a run's lock), where the host shows it.
  std::uint64_t LockHolder = 0;
};

// Who owns a file and who may use it, in the host's own form (owner, group, permission bits and
// ACL on POSIX; the security descriptor on Windows), with whatever else the host keeps of a file
// besides its content (Windows: attributes, creation time, named streams, compression). The DOS
// layer only carries it from the file that was read to the file that takes its place.
struct HostAccess {
  std::any Value;
};

class HostPrimitives : public ProcessServices {
 public:

  // --- Drives and directories ---

  // The drive of the process's working directory: 0 is A:, 2 is C:; NoDrive when that directory
  // lies on no drive (a network folder), which no other drive may stand for.
  static constexpr std::uint8_t NoDrive = 0xFF;
  virtual std::uint8_t CurrentDrive() = 0;
  // True when the drive exists on this host (its free space can be told).
  virtual bool DriveExists(std::uint8_t drive) = 0;
  // The physical path of the drive's working directory, as components from the drive's root:
  // {"home", "ana", "notes"} for /home/ana/notes. InvalidDrive when the host cannot give it.
  virtual DosStatus WorkingDirectory(std::uint8_t drive, std::vector<std::string>& components) = 0;
  // A handle that names the drive's working directory for the primitives below, valid for as long
  // as the process stays there; the DOS layer checks its identity before each use and never
  // closes it. An invalid handle where the host has none.
  virtual HostHandle WorkingDirectoryHandle(std::uint8_t drive) = 0;
  // Opens a directory by its components from the drive's root ({} is the root itself), one
  // component at a time where the whole path is longer than the host takes in one piece.
  // listable tells whether ListDirectory may read through this very handle.
  virtual DosStatus OpenDirectoryPath(std::uint8_t drive, const std::vector<std::string>& components,
                                      HostHandle& directory, bool& listable) = 0;
  // Opens the subdirectory name of an open directory; a link to a directory is followed.
  virtual DosStatus OpenDirectory(HostHandle parent, const std::string& name, HostHandle& directory,
                                  bool& listable) = 0;
  // The identity of the directory that holds an open directory ("..").
  virtual DosStatus ParentIdentity(HostHandle directory, FileIdentity& parent) = 0;
  // The entries of an open directory, "." and ".." left out, in the host's order. Through the
  // handle itself when listable, otherwise through a second handle opened for the listing.
  virtual DosStatus ListDirectory(HostHandle directory, bool listable, std::vector<HostEntry>& listing) = 0;
  // The host's clock now, to compare with the times of directories.
  virtual HostTime Now() = 0;
  // The local calendar time of a host time.
  virtual CalendarTime LocalTime(const HostTime& time) = 0;

  // --- Entries and files ---

  // Looks at an open directory or file.
  virtual DosStatus Status(HostHandle handle, EntryStatus& status) = 0;
  // Looks at the entry name of an open directory, never through a link.
  virtual DosStatus StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) = 0;
  // Opens an existing entry of an open directory for reading or for writing, never through a link
  // and without waiting should a device or FIFO be there; the caller looks at opened (what was
  // opened) and gives back anything but the plain file it expected. A plain file's handle blocks.
  virtual DosStatus OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                             EntryStatus& opened) = 0;
  // Makes a new plain file for writing, readable and writable by its owner only as far as the
  // host's creation mask allows; AccessDenied when the name is taken. A lack of space is
  // AccessDenied with CannotMakeEntry.
  virtual DosStatus CreateFile(HostHandle directory, const std::string& name, HostHandle& file,
                               EntryStatus& made) = 0;
  // Makes a new work file as CreateFile does, encrypted for its owner before its first byte, for
  // an original that is encrypted. AccessDenied where the host cannot: nothing is then made.
  virtual DosStatus CreateEncryptedFile(HostHandle, const std::string&, HostHandle&, EntryStatus&) {
    return DosAnswer::AccessDenied;
  }
  // Makes an open file readable and writable by its owner only, where it is not already.
  virtual DosStatus MakeOwnerOnly(HostHandle file, const EntryStatus& status) = 0;
  // Moves a file's position back to its start.
  virtual DosStatus Rewind(HostHandle file) = 0;
  // Reads up to count bytes at the file's position; got is 0 at its end.
  virtual DosStatus Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) = 0;
  // Writes all count bytes unless the host refuses; written tells how many it took. A lack of
  // space (or of the size the host allows a file) is DiskFull.
  virtual DosStatus Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) = 0;
  // Where a file is truncated: at its start (emptied) or at its current position.
  enum class TruncateAt : std::uint8_t { Start, Position };
  virtual DosStatus Truncate(HostHandle file, TruncateAt at) = 0;
  // Gives a handle back. For a file written, a failure to store what the host had taken is
  // reported here (a lack of space as DiskFull); the handle is gone whatever the answer.
  virtual DosStatus Close(HostHandle handle) = 0;
  // Gives back the handle of a file that was only read and has no name left (the original that a
  // replacement took out), whose last close may have much to free. The host may do it later, off
  // the caller's path, but before the process ends; the caller hears nothing of it.
  virtual void CloseReplaced(HostHandle file) { Close(file); }
  // Waits until every handle given to CloseReplaced is closed. True when any was given since the
  // last wait, so that a handle asked for again may now be had.
  virtual bool FinishReplacedCloses() { return false; }
  // Removes the entry name of an open directory, never through a link.
  virtual DosStatus Remove(HostHandle directory, const std::string& name) = 0;
  // Whether the user may write the entry, by the host's own check (effective ids, ACLs).
  virtual DosStatus MayWrite(HostHandle directory, const std::string& name) = 0;
  // Whether the user may make and remove entries in an open directory, by the host's own check.
  // Nothing is made: a host that can tell only by trying answers Ok, and the act finds out.
  virtual DosStatus MayChangeEntries(HostHandle) { return DosAnswer::Ok; }
  // Whether the user could give a file of their own, in the directory, the owner and group of the
  // entry name (original, its status; and keep its other access bits), as a replacement must.
  // receiver: the work file that would take them, or null for one not made yet. A host that can
  // tell only by trying answers Ok.
  virtual DosStatus MayGiveOwners(HostHandle, const std::string&, const EntryStatus&, const EntryStatus*) {
    return DosAnswer::Ok;
  }

  // --- The work file ---

  // Locks an open work file against every other run, for as long as holder lives (the DOS layer
  // closes holder to let go; it outlives the file's own handle). AccessDenied with
  // SharingViolation when another run holds it, with LockViolation where the file system has no
  // locks: a work file that no lock guards is not used.
  virtual DosStatus LockWorkFile(HostHandle file, HostHandle& holder) = 0;
  // True when another run holds the entry as its work file.
  virtual bool LockedByAnotherRun(HostHandle directory, const std::string& name) = 0;
  // Removes a leftover entry (looked: what a look at it found) unless another run holds it as its
  // work file: SharingViolation then, and also when the name no longer gives what was looked at.
  // A host whose lock can be taken makes the removal under it, so that no run takes the entry
  // between the look and the removal.
  virtual DosStatus RemoveLeftover(HostHandle directory, const std::string& name, const EntryStatus& looked) {
    if (looked.Kind == EntryKind::File && LockedByAnotherRun(directory, name)) return DosAnswer::InUse;
    return Remove(directory, name);
  }
  // Holds a work file opened for reading (one left behind, say) against every run that would take
  // it as its own, for as long as its handle stays open. SharingViolation when another run holds
  // it. Ok on a host whose files hold themselves, or without locks: reading takes nothing.
  virtual DosStatus ReadWorkFile(HostHandle /*file*/) { return DosAnswer::Ok; }
  // Holds the original that an exchange is about to take out against every other run, as a work
  // file is held, for as long as its handle stays open: until it is removed, it stands under the
  // work file's name. SharingViolation when another program holds it. Ok on a host that has no
  // exchange, where the original never takes that name.
  virtual DosStatus HoldReplaced(HostHandle /*original*/) { return DosAnswer::Ok; }
  // Reads an open file's access, and what else the host keeps with a file that a replacement must
  // carry over (POSIX: user attributes, inode flags). OutOfMemory or AccessDenied when it cannot be
  // read whole.
  virtual DosStatus ReadAccess(HostHandle file, HostAccess& access) = 0;
  // Gives an open file exactly that access, every part of it, or answers AccessDenied (OutOfMemory
  // when memory ran out): a file that kept less would widen or narrow who may use it.
  virtual DosStatus TakeOverAccess(HostHandle file, const HostAccess& access) = 0;
  // Makes a work file the user's own again and owner-only, as it was when opened (asOpened, its
  // status then), whatever a takeover has done to it since. Best effort: a later run removes a
  // work file it may not reuse.
  virtual void GiveBackWorkFile(HostHandle file, const EntryStatus& asOpened) = 0;
  // Starts sending a file's bytes to the disk without waiting for them, so that the replacement
  // that follows does not leave them behind; Ok where the host has no such call.
  virtual DosStatus StartWriteback(HostHandle file) = 0;
  // The same for count bytes from from of a file still being written, so that little is left for
  // StartWriteback once it is done; nothing where the host has no such call. Nobody hears of a
  // failure here: StartWriteback meets it.
  virtual void StartWritebackOf(HostHandle /*file*/, std::uint64_t /*from*/, std::uint64_t /*count*/) {}
  // The two entries change places in one step. When the file system cannot exchange, answers
  // with supported false and changes nothing.
  virtual DosStatus Exchange(HostHandle directory, const std::string& name, HostHandle otherDirectory,
                             const std::string& otherName, bool& supported) = 0;
  // Renames from over to, replacing the entry to in one step. AccessDenied with SharingViolation
  // when another program has to open, where the host can tell: it is never replaced under it.
  virtual DosStatus RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                               const std::string& to) = 0;

  // --- The host's own words for what it sees ---

  // The path as the host's own tools print it, from the drive's root, or from the working
  // directory when relative (components then from there; none is the working directory itself).
  virtual std::string PathText(std::uint8_t drive, const std::vector<std::string>& components, bool relative) = 0;
  // A path as one word of the host's shell, quoted where it must be.
  virtual std::string ShellWord(const std::string& path) = 0;
  // The command that clears the cause for the user, with the path as one word of the shell
  // (chmod u+w FILE for a read-only file of the user's own); empty where no one command does.
  virtual std::string Remedy(HostCause cause, const std::string& shellPath) = 0;
  // Looks closer at the entry name of an open directory (an empty name: at the directory alone).
  virtual EntryFindings LookCloser(HostHandle directory, const std::string& name) = 0;

  // The console, the keyboard, breaks and the process: the ProcessServices, as ProcessServices.h says.
};

// The primitives of the host the build targets: each host's folder defines these two, and CMake
// builds the folder of that host alone.
//
// The process's own primitives, for the command line it was given; made at the first call, in
// static storage, so that a process short of memory still reaches its start-up report.
HostPrimitives& ProcessHostPrimitives(int argc, char** argv);
// Fresh primitives of this host alone, as another run in the same process would have them, or for
// services built over a layer that changes a few of their answers (the tests' HostWrapper).
std::unique_ptr<HostPrimitives> MakeHostPrimitives(int argc, char** argv);

// Owns a handle of the primitives and gives it back when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HostPrimitives& host, HostHandle handle = {}) : Host(&host), Handle(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : Host(other.Host), Handle(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      Host = other.Host;
      Handle = other.Release();
    }
    return *this;
  }
  ~OwnedHandle() { Reset(); }

  HostHandle Get() const { return Handle; }
  // For a primitive to fill in; the handle held before is given back first.
  HostHandle& Receive() {
    Reset();
    return Handle;
  }
  HostHandle Release() { return std::exchange(Handle, HostHandle{}); }
  void Reset(HostHandle handle = {}) {
    if (Handle.Valid()) Host->Close(Handle);
    Handle = handle;
  }

 private:
  HostPrimitives* Host;
  HostHandle Handle;
};

}  // namespace orvandl
