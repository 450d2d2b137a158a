// The host primitives on POSIX: one drive, C:, over the root directory, and the process's
// terminal. Every call on a directory entry is made relative to an open descriptor of its
// directory, with O_NOFOLLOW where it applies.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "BackgroundCloses.h"
#include "HostPrimitives.h"

namespace orvandl {

// What a look at an entry says, in the primitives' terms.
EntryStatus StatusOf(const struct stat& status);

class PosixHost final : public HostPrimitives {
 public:
  PosixHost(int argc, char** argv);

  std::uint8_t CurrentDrive() override;
  bool DriveExists(std::uint8_t drive) override;
  DosStatus WorkingDirectory(std::uint8_t drive, std::vector<std::string>& components) override;
  HostHandle WorkingDirectoryHandle(std::uint8_t drive) override;
  DosStatus OpenDirectoryPath(std::uint8_t drive, const std::vector<std::string>& components, HostHandle& directory,
                              bool& listable) override;
  DosStatus OpenDirectory(HostHandle parent, const std::string& name, HostHandle& directory, bool& listable) override;
  DosStatus ParentIdentity(HostHandle directory, FileIdentity& parent) override;
  DosStatus ListDirectory(HostHandle directory, bool listable, std::vector<HostEntry>& listing) override;
  HostTime Now() override;
  CalendarTime LocalTime(const HostTime& time) override;

  DosStatus Status(HostHandle handle, EntryStatus& status) override;
  DosStatus StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) override;
  DosStatus OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                     EntryStatus& opened) override;
  DosStatus CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) override;
  DosStatus MakeOwnerOnly(HostHandle file, const EntryStatus& status) override;
  DosStatus Rewind(HostHandle file) override;
  DosStatus Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) override;
  DosStatus Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) override;
  DosStatus Truncate(HostHandle file, TruncateAt at) override;
  DosStatus Close(HostHandle handle) override;
  void CloseReplaced(HostHandle file) override;
  bool FinishReplacedCloses() override;
  DosStatus Remove(HostHandle directory, const std::string& name) override;
  DosStatus MayWrite(HostHandle directory, const std::string& name) override;
  DosStatus MayChangeEntries(HostHandle directory) override;
  DosStatus MayGiveOwners(HostHandle directory, const std::string& name, const EntryStatus& original,
                          const EntryStatus* receiver) override;

  DosStatus LockWorkFile(HostHandle file, HostHandle& holder) override;
  bool LockedByAnotherRun(HostHandle directory, const std::string& name) override;
  DosStatus RemoveLeftover(HostHandle directory, const std::string& name, const EntryStatus& looked) override;
  DosStatus ReadWorkFile(HostHandle file) override;
  DosStatus HoldReplaced(HostHandle original) override;
  DosStatus ReadAccess(HostHandle file, HostAccess& access) override;
  DosStatus TakeOverAccess(HostHandle file, const HostAccess& access) override;
  void GiveBackWorkFile(HostHandle file, const EntryStatus& asOpened) override;
  DosStatus StartWriteback(HostHandle file) override;
  void StartWritebackOf(HostHandle file, std::uint64_t from, std::uint64_t count) override;
  DosStatus Exchange(HostHandle directory, const std::string& name, HostHandle otherDirectory,
                     const std::string& otherName, bool& supported) override;
  DosStatus RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                       const std::string& to) override;

  bool StartWatching() override;
  void StopWatching() override;
  [[noreturn]] void EndProcess(std::uint8_t exitCode, BreakKind endedBy) override;
  bool CheckCommandTail() override;
  std::string CommandTail() override;
  std::optional<std::string> Utf8CommandTail() override;
  void ConsoleWrite(std::string_view bytes) override;
  bool ConsoleRedirected() override;
  BreakKind TakeBreak() override;
  void FlushKeyboard() override;
  void WaitForKey() override;
  void HostLine(std::string_view french, std::string_view english) override;
  HostLanguage UserLanguage() override { return Language; }
  bool ErrorsInUtf8() override;
  void ChangeLine(std::string_view line) override;
  bool PreviewAsked() override;

  std::string PathText(std::uint8_t drive, const std::vector<std::string>& components, bool relative) override;
  std::string ShellWord(const std::string& path) override;
  std::string Remedy(HostCause cause, const std::string& shellPath) override;
  EntryFindings LookCloser(HostHandle directory, const std::string& name) override;

 private:

  // The standard descriptors and the memory a run needs were there at the start.
  bool ReadyToStart = false;
  std::vector<std::string> Arguments;
  bool Utf8Locale = false;
  HostLanguage Language = HostLanguage::French;
  bool Preview = false;
  bool ConsoleIsTerminal = false;
  // Freeing a replaced file's blocks can cost more than the rest of its rewrite: its last close
  // is made on threads of the host's own, all of them done before the process ends.
  BackgroundCloses ReplacedCloses;
};

}  // namespace orvandl
