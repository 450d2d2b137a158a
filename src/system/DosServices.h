// The host services the program uses, in the terms of the DOS services they stand in for.
//
// A service never throws and never picks an error number: it answers with a value or a DosStatus
// (a DOS error code, an extended reason, or a device failure), and each caller maps the answers it
// can meet. Paths handed to the file services are qualified DOS paths (drive, full directory,
// upper-case 8.3 components), as the program's path qualification makes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvandl {

// DOS error codes that a service can answer with.
namespace DosCode {
constexpr std::uint16_t FileNotFound = 0x02;
constexpr std::uint16_t PathNotFound = 0x03;
constexpr std::uint16_t TooManyOpenFiles = 0x04;
constexpr std::uint16_t AccessDenied = 0x05;
constexpr std::uint16_t InvalidHandle = 0x06;
// The host ran out of memory for the service: any service may answer it.
constexpr std::uint16_t InsufficientMemory = 0x08;
constexpr std::uint16_t InvalidDrive = 0x0F;
constexpr std::uint16_t NotSameDevice = 0x11;
constexpr std::uint16_t NoMoreFiles = 0x12;
// Close: bytes the host had held back did not all fit on the disk (a short write met late).
constexpr std::uint16_t DiskFull = 0x27;
}  // namespace DosCode

// Extended reasons (function 59h) that the callers tell apart.
namespace DosReason {
constexpr std::uint8_t SharingViolation = 0x20;
constexpr std::uint8_t LockViolation = 0x21;
constexpr std::uint8_t CannotMakeEntry = 0x52;
}  // namespace DosReason

// What a failing device reports (the critical-error notification); one failure may report several.
namespace DeviceCondition {
constexpr std::uint16_t SharedOrLocked = 1 << 0;
constexpr std::uint16_t WriteProtected = 1 << 1;
constexpr std::uint16_t InvalidUnit = 1 << 2;
constexpr std::uint16_t OutOfPaper = 1 << 3;
constexpr std::uint16_t WriteFault = 1 << 4;
constexpr std::uint16_t NotReady = 1 << 5;
constexpr std::uint16_t UnknownMedium = 1 << 6;
constexpr std::uint16_t CharacterDeviceNotReady = 1 << 7;
constexpr std::uint16_t OtherFailure = 1 << 8;
}  // namespace DeviceCondition

// The answer of a service. When Device is not 0 a device failed during the access, which was
// abandoned; Code and Reason then mean nothing.
struct DosStatus {
  std::uint16_t Code = 0;
  std::uint8_t Reason = 0;
  std::uint16_t Device = 0;

  bool Ok() const { return Code == 0 && Device == 0; }
  // A refusal because another program has the file in use or locked.
  bool InUse() const { return Reason == DosReason::SharingViolation || Reason == DosReason::LockViolation; }
  static DosStatus Failure(std::uint16_t code, std::uint8_t reason = 0) { return {code, reason, 0}; }
  static DosStatus DeviceFailure(std::uint16_t conditions) { return {0, 0, conditions}; }
};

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

enum class OpenAccess : std::uint8_t { Read = 0, Write = 1 };

using DosHandle = std::uint16_t;

// The break the program was asked for, by the key (SIGINT) or by another program (SIGTERM).
enum class BreakKind : std::uint8_t { None, Interrupt, Terminate };

class DosServices {
 public:
  virtual ~DosServices() = default;

  // --- Start and end of the process ---

  // Takes over break handling and the process's environment. False when that cannot be done; the
  // program then ends with its start-up report.
  virtual bool StartWatching() = 0;
  // Gives back what StartWatching took over.
  virtual void StopWatching() = 0;
  // Ends the process with the exit code, or, after a break, by the signal that caused it.
  [[noreturn]] virtual void EndProcess(std::uint8_t exitCode, BreakKind endedBy) = 0;

  // --- Command tail ---

  // Holds the host's own form of the command line against what a command tail can carry, and
  // tells the user on standard error. False, after one line, when an argument would be lost or
  // split by the joining; true otherwise, after a warning line when words past the third will be
  // ignored. A host whose command line is a tail already answers true and says nothing.
  virtual bool CheckCommandTail() = 0;
  // The text typed after the command name, CP850 bytes as a DOS keyboard would deliver them, not
  // yet normalised (no case change, nothing cut).
  virtual std::string CommandTail() = 0;

  // --- Console and keyboard ---

  // Writes bytes at the cursor (CP850; shown as their glyphs on a terminal). A failed write is ignored.
  virtual void ConsoleWrite(std::string_view bytes) = 0;
  // True when standard input or standard output is not the console.
  virtual bool ConsoleRedirected() = 0;
  // The first break recorded since the last call, or None; each break is reported once.
  virtual BreakKind TakeBreak() = 0;
  // Discards keys already typed.
  virtual void FlushKeyboard() = 0;
  // The closing prompt's wait: a short pause, the keys already typed discarded, one key read
  // without echo, the keys typed since discarded. Leaves the console as it found it.
  virtual void WaitForKey() = 0;

  // --- Drives and directories (19h, 36h, 47h) ---

  // The current drive: 0 is A:, 2 is C:.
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
  // search gives the names its directory held at this call.
  virtual DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes) = 0;
  // The next entry of the search held in the selected area; NoMoreFiles only when the names are
  // used up. A name is returned at most once per search; one whose entry is gone is passed over,
  // one that cannot be looked at is returned all the same (its size and attributes then 0), so
  // that the access that follows reports the failure.
  virtual DosStatus FindNext() = 0;

  // --- Files (3Dh, 3Ch, 3Fh, 40h, 3Eh, 41h, 56h) ---
  //
  // A directory, once a path has reached it, stays the same host directory for the life of the
  // services: a later path that leads elsewhere by the same DOS name is PathNotFound.

  // Opens an existing file in compatibility sharing mode. FileNotFound, PathNotFound,
  // TooManyOpenFiles, AccessDenied (with SharingViolation or LockViolation as reason when the file
  // is in use), a device failure. For writing, only a file the user may reuse as the work file is
  // opened (a plain file of the user's own with one name); any other entry of that name but a
  // directory is removed, never followed, and the answer is FileNotFound, so that Create makes
  // it afresh. AccessDenied when the folder does not let the user remove it.
  virtual DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) = 0;
  // Creates a file with no attribute bits, or empties an existing one, and opens it for writing;
  // an entry in the way is removed as Open removes it. AccessDenied with CannotMakeEntry when the
  // directory is full. A file it made and could not open is removed again.
  virtual DosStatus Create(const std::string& path, DosHandle& handle) = 0;
  // Reads up to count bytes; moved is 0 at the end of the file.
  virtual DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count,
                         std::uint16_t& moved) = 0;
  // Writes count bytes; moved below count means the disk is full. A count of 0 cuts the file at
  // its current position. A failure the host has buffered is reported no later than Close.
  virtual DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                          std::uint16_t& moved) = 0;
  // The block that the line channels move in one Read or Write: 512 bytes, the size of DOS's own
  // buffers. A host that keeps larger buffers of its own may ask for larger blocks (up to 32,768);
  // every line, count and byte written stays the same; only the moment at which a failing read or
  // write is met moves with the block.
  virtual std::uint16_t ChannelBlockSize() const { return 512; }
  // Closes the handle; it is free afterwards even when the close reports a failure.
  virtual DosStatus Close(DosHandle handle) = 0;
  // Deletes one plain file. AccessDenied for a read-only file.
  virtual DosStatus Delete(const std::string& path) = 0;
  // Gives a file a new name in the same directory; never replaces an existing entry (AccessDenied).
  // NotSameDevice across drives.
  virtual DosStatus Rename(const std::string& oldPath, const std::string& newPath) = 0;
  // The work file takes the original's place in one step: the original's content is never gone
  // while only the work file holds it. The result keeps the original's host name and exactly its
  // owner, group, permission bits and ACL. FileNotFound when either is missing; AccessDenied when
  // the replacement is refused: the user may not write the original, its access cannot be carried
  // over in full, or another program changed or replaced the original since it was read, up to
  // the instant of the replacement. A refused replacement leaves the original as it is and the
  // work file beside it, the user's own again.
  virtual DosStatus Replace(const std::string& workPath, const std::string& originalPath) = 0;
};

}  // namespace orvandl
