// The words that the DOS services and the host primitives beneath them both speak: how a file is
// opened, the break asked for, the user's language, and what the host sees where a service failed.
#pragma once

#include <cstdint>

namespace orvandl {

// How a file is opened, as DOS's open takes it.
enum class OpenAccess : std::uint8_t { Read = 0, Write = 1 };

// The break the program was asked for, by the key (SIGINT) or by another program (SIGTERM).
enum class BreakKind : std::uint8_t { None, Interrupt, Terminate };

// The language of the host's own lines: the user's, told by the host.
enum class HostLanguage : std::uint8_t { French, English };

// What the host sees where a service failed, in plain terms.
enum class HostCause : std::uint8_t {
  None,  // nothing the host can tell
  NotFound,
  FolderNotFound,
  NotAFolder,
  FolderNotEntered,  // a folder the user may not look into
  SymbolicLink,      // never followed as a file
  Folder,            // a folder where a file was meant
  NotAPlainFile,     // a device, a FIFO, a socket
  NoReadPermission,
  ReadOnly,          // the host's read-only mark
  NoWritePermission,
  FolderNotWritable,
  OtherUsersFile,      // the work file's name taken by a file the user may not reuse
  HeldByAnotherRun,    // another run's work file
  InUse,               // another program has it open or locked
  ReplacementRefused,  // changed while it was rewritten, or its access could not be carried over
  ReadOnlyFileSystem,
  NoSpace,
  InputOutput,
  NoMedium,
  UnknownMedium,
  TooManyOpenFiles,
  OutOfMemory,
  Refused,  // access denied for a reason the host does not tell
};

}  // namespace orvandl
