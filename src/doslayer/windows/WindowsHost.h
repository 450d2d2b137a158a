// The host primitives on Windows: the real drive letters, each with its own working directory,
// files reached by their long paths (\\?\) and never through a reparse point, the work file held
// by its sharing mode, and the console through its wide-character calls.
#pragma once

#include "WindowsApi.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HostPrimitives.h"

namespace orvandl {

// A handle of the primitives holds the Win32 handle itself.
inline HANDLE Native(HostHandle handle) { return reinterpret_cast<HANDLE>(handle.Value); }
inline HostHandle Wrapped(HANDLE handle) { return HostHandle{reinterpret_cast<std::intptr_t>(handle)}; }

// What a look at an open entry says, in the primitives' terms.
DosStatus StatusOfHandle(HANDLE handle, EntryStatus& status);
// The long path of an open file or directory, every link on the way resolved; empty when the
// host cannot tell.
std::wstring FinalPath(HANDLE file);

// The rules of this host that need no Win32 call, each fed what a call answered.

// The drive of a full path as GetFullPathNameW gives it ("C:\...", "\\?\C:\..."), or NoDrive
// for a path on no drive ("\\server\share\...", "\\?\UNC\...").
std::uint8_t DriveOfFullPath(std::wstring_view path);
// What an entry is by its attributes and, for a reparse point, its tag: only a name surrogate
// (symbolic link, junction) is Other; a cloud placeholder, a deduplicated or a WOF-compressed
// file is the file its filter shows.
EntryKind KindOf(DWORD attributes, DWORD reparseTag);
// An entry as FindFirstFileExW lists it, whose reserved field holds a reparse point's tag.
HostEntry ListedEntry(const WIN32_FIND_DATAW& found);
// The file's identity: its volume and 128-bit number where the file system gives them (id),
// else the volume serial and 64-bit index of information.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information, const FILE_ID_INFO* id);
// True for an input event that answers the closing prompt: a key pressed, other than Shift, Ctrl,
// Alt or a lock key alone, which a DOS keyboard read never returned.
bool AnswersThePrompt(const INPUT_RECORD& event);
// The command line after the program's name, skipped as CommandLineToArgvW skips it: a quoted
// name ends at its closing quote, an unquoted one at the first blank or tab; the blanks and tabs
// after it separate, they are not part of the tail.
std::wstring TailOfCommandLine(std::wstring_view line);
// The entries of a folder by its long path through FindFirstFileExW, for file systems that give
// no listing by handle.
DosStatus ListByName(const std::wstring& folder, std::vector<HostEntry>& listing);

class WindowsHost final : public HostPrimitives {
 public:
  WindowsHost();
  ~WindowsHost() override;
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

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
  DosStatus CreateEncryptedFile(HostHandle directory, const std::string& name, HostHandle& file,
                                EntryStatus& made) override;
  DosStatus MakeOwnerOnly(HostHandle file, const EntryStatus& status) override;
  DosStatus Rewind(HostHandle file) override;
  DosStatus Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) override;
  DosStatus Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) override;
  DosStatus Truncate(HostHandle file, HostPrimitives::TruncateAt at) override;
  DosStatus Close(HostHandle handle) override;
  DosStatus Remove(HostHandle directory, const std::string& name) override;
  DosStatus MayWrite(HostHandle directory, const std::string& name) override;

  DosStatus LockWorkFile(HostHandle file, HostHandle& holder) override;
  bool LockedByAnotherRun(HostHandle directory, const std::string& name) override;
  DosStatus ReadAccess(HostHandle file, HostAccess& access) override;
  DosStatus TakeOverAccess(HostHandle file, const HostAccess& access) override;
  void GiveBackWorkFile(HostHandle file, const EntryStatus& asOpened) override;
  DosStatus StartWriteback(HostHandle file) override;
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
  HostLanguage UserLanguage() override;
  bool ErrorsInUtf8() override;
  void ChangeLine(std::string_view line) override;
  bool PreviewAsked() override;

  std::string PathText(std::uint8_t drive, const std::vector<std::string>& components, bool relative) override;
  std::string ShellWord(const std::string& path) override;
  std::string Remedy(HostCause cause, const std::string& shellPath) override;
  EntryFindings LookCloser(HostHandle directory, const std::string& name) override;

 private:
  // The long path of an entry of an open directory.
  std::wstring PathAt(HostHandle directory, const std::string& name) const;
  // Opens a directory by its long path and records that path for the entries inside it.
  DosStatus OpenDirectoryByPath(const std::wstring& path, HostHandle& directory, bool& listable);
  // Makes a new work file with these attributes (FILE_ATTRIBUTE_ENCRYPTED, say).
  DosStatus MakeWorkFile(HostHandle directory, const std::string& name, DWORD attributes, HostHandle& file,
                         EntryStatus& made);
  // The handle of this run's work file of that identity, or null.
  HANDLE HolderOf(HANDLE file) const;

  bool ReadyToStart = false;
  // The command line after the program's name, as UTF-16.
  std::wstring RawTail;
  bool OutputIsConsole = false;
  bool Preview = false;
  // Each directory held open, by its handle, with the long path it was reached by.
  std::unordered_map<HANDLE, std::wstring> DirectoryPaths;
  // Each work file held, by its holding handle, with its identity.
  std::unordered_map<HANDLE, FileIdentity> Holders;
  // The working directory of each drive, opened at its first use and kept for the run.
  std::array<HANDLE, 26> Working{};
};

}  // namespace orvandl
