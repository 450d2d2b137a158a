// The host services the program uses, in the terms of the DOS services they stand in for.
//
// A service never throws and never picks an error number: it answers with a value or a DosStatus
// (a DOS error code, an extended reason, or a device failure), and each caller maps the answers it
// can meet. Paths handed to the file services are qualified DOS paths (drive, full directory,
// upper-case 8.3 components), as the program's path qualification makes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DosStatus.h"
#include "ProcessServices.h"
#include "ServiceWords.h"

namespace orvandl {

// Attribute bits of a directory entry.
namespace DosAttribute {
constexpr std::uint8_t ReadOnly = 0x01;
constexpr std::uint8_t Hidden = 0x02;
constexpr std::uint8_t System = 0x04;
constexpr std::uint8_t VolumeLabel = 0x08;
constexpr std::uint8_t Directory = 0x10;
constexpr std::uint8_t Archive = 0x20;
}  // namespace DosAttribute

#pragma pack(push, 1)
// The 43-byte block that find first and find next fill in. The search position lives in
// SystemState alone, so a search survives every other service called between two of its steps.
struct SearchBlock {
  std::array<std::uint8_t, 21> SystemState{};
  std::uint8_t Attribute = 0;
  std::uint16_t Time = 0;
  std::uint16_t Date = 0;
  std::uint32_t Size = 0;
  std::array<char, 13> Name{};

  // The found name, up to its NUL.
  std::string FoundName() const;
  void SetFoundName(std::string_view name);
};
#pragma pack(pop)
static_assert(sizeof(SearchBlock) == 43);

// What a search fills in of each entry it finds.
enum class SearchFills : std::uint8_t { Everything, NameOnly };

using DosHandle = std::uint16_t;

// What the program was doing with a path when a service failed, for the host's view of it.
enum class FileUse : std::uint8_t { Search, Read, Write, Delete, Replace };

// The host's view of a path: for the line that explains an error to the user, never for choosing
// an error number.
struct HostView {
  // The path as the host's own tools print it (UTF-8): relative to the working directory for what
  // lies inside it, from the root otherwise; empty when there is none.
  std::string HostPath;
  // The same path as one word of the host's shell, quoted where it must be.
  std::string ShellPath;
  HostCause Cause = HostCause::None;
  // HeldByAnotherRun: the other run's process, where the host shows it; 0 otherwise.
  std::uint64_t HolderProcess = 0;
  // A command that clears the cause for the user (chmod u+w FILE), or empty where no one command does.
  std::string Remedy;
};

// The cause that a service's answer tells by itself, whatever the entry looks like now: a device
// failure, a lack of space, of handles or of memory; None for every other answer.
HostCause CauseOfAnswer(const DosStatus& answer);

// One entry of a folder as the program sees it.
struct NameView {
  // The upper-case 8.3 name or alias, CP850.
  std::string DosName;
  // The host's own name, UTF-8.
  std::string HostName;
  bool Folder = false;
  // No search returns it: hidden by the host, or neither a plain file nor a folder (a link, a device).
  bool Skipped = false;
};

// The services the program uses, the process's and DOS's own.
class DosServices : public ProcessServices {
 public:
  // --- Drives and directories (19h, 36h, 47h) ---

  // The current drive: 0 is A:, 2 is C:. FFh when the process works in a folder on no drive (a
  // network folder): its letter is then the one just below A:, which no qualification accepts.
  virtual std::uint8_t CurrentDrive() = 0;
  // Asks for the free space of a drive (0 is A:): the test that it exists. InvalidDrive when it
  // does not; a device failure when it cannot be read.
  virtual DosStatus DriveFreeSpace(std::uint8_t drive) = 0;
  // The drive's current directory, without drive and leading "\": "JEUX\SUB", or "" at the root.
  // InvalidDrive when the system cannot give it.
  virtual DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) = 0;

  // --- Directory searches (1Ah, 4Eh, 4Fh) ---

  // Makes block the area that FindFirst and FindNext fill in. It stays selected after its owner
  // has gone, so every search selects its own block again before each of its calls.
  virtual void SetTransferArea(SearchBlock& block) = 0;
  // Starts a search in the selected area for the entries matching a qualified pattern whose last
  // component may hold "*" and "?". Attribute mask 0 gives plain files only. On success the area
  // holds the first entry; FileNotFound, PathNotFound or NoMoreFiles when there is none. The
  // search gives the names its directory held at this call. With SearchFills::NameOnly it and
  // every FindNext of it may leave attribute, time, date and size 0: a caller that reads only
  // the name spares the host a look at each entry.
  virtual DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes,
                              SearchFills fills = SearchFills::Everything) = 0;
  // The next entry of the search held in the selected area; NoMoreFiles only when the names are
  // used up. A name is returned at most once per search; one whose entry is gone is passed over,
  // one that cannot be looked at is returned all the same (its size and attributes then 0), so
  // that the access that follows reports the failure.
  virtual DosStatus FindNext() = 0;

  // --- Files (3Dh, 3Ch, 3Fh, 40h, 3Eh, 41h) ---
  //
  // A directory, once a path has reached it, stays the same host directory for the life of the
  // services: a later path that leads elsewhere by the same DOS name is PathNotFound.
  //
  // The work file. The program writes one kind of file only: its work file, which then takes an
  // original's place through Replace. So opening for writing and creating promise a work file:
  // - a plain file of the user's own with one name (no second link), readable and writable by its
  //   owner only, never reached through a symbolic link;
  // - locked against every other run from its opening until it has taken an original's place or
  //   been deleted, and the original it took out held in the same way until removed: another run
  //   that opens, reads, creates or deletes it meets AccessDenied with SharingViolation (a create
  //   meets the device failure SharedOrLocked, as DOS's critical error reports a sharing
  //   violation), also when the search gave that run the name before it was let go; where no such
  //   lock can be had, no work file is used (AccessDenied with LockViolation);
  // and Replace promises to refuse (AccessDenied, both files left as they are):
  // - a work file that these services did not open for writing or create, or one whose bytes did
  //   not all reach it: a write of its last handle fell short, or that handle's Close answered
  //   anything but Ok;
  // - an original that these services did not read (open for reading) among the last 16 files
  //   they read, or that changed since it was last opened for reading (its content, size or time,
  //   or another file put in its place), up to the instant of the replacement.
  // A file opened for reading and not read yet when the work file is then opened or created is read
  // as its name gives it from then on: another run may have replaced it in between.

  // Opens an existing file in compatibility sharing mode. FileNotFound, PathNotFound,
  // TooManyOpenFiles, AccessDenied (with SharingViolation or LockViolation as reason when the file
  // is in use), a device failure. For writing, only a file the user may reuse as the work file is
  // opened, its bytes kept: a plain file of the user's own with one name, not read-only, not open
  // here already (AccessDenied for those two); it is then locked and owner-only. Any other entry
  // of that name but a directory is a leftover: it is removed, never followed, and the answer is
  // FileNotFound, so that Create makes it afresh. AccessDenied when the folder does not let the
  // user remove it; SharingViolation when another run holds it as its work file.
  virtual DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) = 0;
  // Makes the work file and opens it for writing: a new owner-only, locked plain file, or an
  // existing one Open(Write) would reuse, emptied; an entry in the way is removed as Open removes
  // it. AccessDenied with CannotMakeEntry when the directory is full. A file it made and could not
  // open, lock or make owner-only is removed again.
  virtual DosStatus Create(const std::string& path, DosHandle& handle) = 0;
  // Makes a handle open for reading read its file again from the start, as an open of path (a
  // qualified path, as Open takes it) would read it now: only when path still gives the very
  // file that the handle reads, which then counts as opened for reading now (same true). Ok with
  // same false when path gives another file or none, or the host cannot tell: the caller then
  // closes the handle and opens path again, and meets whatever that open meets. A device failure
  // when the file cannot be looked at.
  virtual DosStatus Reread(DosHandle /*handle*/, const std::string& /*path*/, bool& same) {
    same = false;
    return DosStatus{};
  }
  // Reads up to count bytes; transferred is 0 at the end of the file.
  virtual DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count,
                         std::uint16_t& transferred) = 0;
  // Writes count bytes; transferred below count means the disk is full, and the file then takes
  // nothing more. A count of 0 truncates the file at its current position. A failure the host has
  // buffered is reported no later than Close (a lack of space there as DiskFull).
  virtual DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                          std::uint16_t& transferred) = 0;
  // The block that the line channels move in one Read or Write: 512 bytes, the size of DOS's own
  // buffers. A host that keeps larger buffers of its own may ask for larger blocks (up to 32,768);
  // every line, count and byte written stays the same; only the moment at which a failing read or
  // write is met moves with the block.
  virtual std::uint16_t ChannelBlockSize() const { return 512; }
  // Closes the handle; it is free afterwards even when the close reports a failure. A work file
  // whose close answers anything but Ok can no longer take an original's place.
  virtual DosStatus Close(DosHandle handle) = 0;
  // Deletes one plain file. AccessDenied for a read-only file; SharingViolation for another
  // run's work file. A work file deleted is let go of.
  virtual DosStatus Delete(const std::string& path) = 0;
  // The work file takes the original's place in one step, in the same directory: the original's
  // content is never gone while only the work file holds it. The result keeps the original's host
  // name and exactly its owner, group, permission bits and ACL, and what the host keeps with them
  // (POSIX: user attributes, inode flags). FileNotFound when either is
  // missing; AccessDenied when the replacement is refused: by the work-file rules above, for a
  // read-only original, when the user may not write the original, or when its access cannot be
  // carried over in full. A refused replacement leaves the original as it is and the work file
  // beside it, the user's own again and still locked; one refused after the exchange, should the
  // exchange back fail, leaves the work file in the original's place with the access it took over.
  virtual DosStatus Replace(const std::string& workPath, const std::string& originalPath) = 0;

  // --- What the host sees (for the lines that explain an error; they change nothing) ---

  // The host's view of the last drive, search or file service called, when it failed (a write
  // that moved fewer bytes than asked and a search that found nothing count); Cause None and no
  // path when that service succeeded. A close that succeeds leaves the view as it was, so that a
  // transfer given up after its failure is still seen. Replace is seen at its original.
  virtual HostView LastFailure() = 0;
  // The host's view of what a qualified DOS path names now, for the use the program made of it:
  // what stands in the way of that use, or Cause None with its host path. A path that ends in a
  // separator names its folder. Only the last component may be a name that is no DOS name.
  virtual HostView ViewOf(const std::string& path, FileUse use) = 0;
  // The entries of the folder that a qualified DOS path names (its last component left aside), in
  // the order its aliases are numbered: plain 8.3 names first, then aliases, each in the byte
  // order of the host names. PathNotFound when the folder cannot be listed; device failures.
  virtual DosStatus ListNames(const std::string& path, std::vector<NameView>& names) = 0;

  // --- What a change would meet, told without making it (a preview) ---
  //
  // None of these opens a file for writing, makes, removes or renames an entry, or takes or probes
  // a work file's lock; each makes the same checks as the service it stands for, and answers as it
  // would, so far as they can be told without acting. What only the act shows (a full disk or
  // folder, a lock held by another run, what a file system refuses on a new file) answers Ok.

  // What Open(Write) and then Create would meet for the work file at path: an entry in the way
  // that may be neither reused nor removed (AccessDenied), a folder in which the user may not
  // make or remove entries.
  virtual DosStatus CheckCreate(const std::string& path) = 0;
  // What Delete would meet.
  virtual DosStatus CheckDelete(const std::string& path) = 0;
  // What Replace would meet on the original's side, for a work file that these services wrote
  // completely in the same folder: the checks of the original that Replace makes itself.
  virtual DosStatus CheckReplace(const std::string& originalPath) = 0;
  // The host's own path of the file at a qualified path, as its tools print it (UTF-8): from the
  // working directory for what lies inside it, from the root otherwise. Unlike ViewOf, it looks
  // at nothing but the names, and never at another run's lock.
  virtual DosStatus HostPath(const std::string& path, std::string& hostPath) = 0;
};

}  // namespace orvandl
