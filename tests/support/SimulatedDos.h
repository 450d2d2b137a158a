// A DOS held in memory for the tests: drives, directories in the order of creation, attributes,
// owners and links, open handles, the console, the conditions of the disk, and the work-file
// rules of the product's host. Failures of single calls and a log of them are layers over it
// (FaultyDos.h, LoggingDos.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DosServices.h"

namespace orvandl {

// Thrown by EndProcess, so that a test sees how the program ended.
struct ProcessEnded {
  std::uint8_t ExitCode;
  BreakKind EndedBy;
};

// A fake, not a mock: it keeps real files, answers as DOS does, and tests read its state afterwards.
// Paths are qualified DOS paths ("C:\\JEUX\\A.INI"); "\\" and "/" both separate, a doubled
// separator counts as one, and names compare with a to z folded (they are stored upper case).
//
// A file opened for writing or created is a work file, as the product's host makes it: the user's
// own, readable by the user only, with one name, opened by nobody else. Any other entry of that
// name but a directory is removed, never written (Open answers FileNotFound, Create makes it
// afresh). Replace refuses (AccessDenied) unless the work file was opened for writing here, all its
// bytes were taken and its last close succeeded, and the original is in the same directory, was
// read here, has not changed since, and is the user's own, whose access the result takes over.
class SimulatedDos final : public DosServices {
 public:
  // The user the program runs as, and another one.
  static constexpr std::uint32_t TheUser = 1000;
  static constexpr std::uint32_t AnotherUser = 65534;

  // Drive C: only, empty, current, with the root as its current directory.
  SimulatedDos();
  ~SimulatedDos() override;

  // --- The disk, as a test sets it up and reads it afterwards ---

  void AddDrive(char letter);
  void SetCurrentDrive(char letter);
  // "\\JEUX"; makes the directories on the way.
  void SetCurrentDirectory(char letter, std::string_view path);
  // From now on CurrentDirectory answers InvalidDrive for the drive.
  void RemoveCurrentDirectory(char letter);
  // Makes the directories on the way.
  void AddDirectory(std::string_view path);
  // Makes the directories on the way; a new entry goes to the end of its directory, the user's
  // own. An existing file keeps its place and takes the new bytes and attributes: for the program,
  // another program's change.
  void AddFile(std::string_view path, std::string_view bytes, std::uint8_t attributes = 0);
  // A second name for an existing file, at the end of its directory.
  void AddLink(std::string_view path, std::string_view existing);
  bool Exists(std::string_view path) const;
  // These throw std::invalid_argument for a path that names no such entry.
  std::string FileBytes(std::string_view path) const;
  std::uint8_t Attributes(std::string_view path) const;
  void SetAttributes(std::string_view path, std::uint8_t attributes);
  std::uint32_t Owner(std::string_view path) const;
  void SetOwner(std::string_view path, std::uint32_t owner);
  // Readable by its owner only, as a work file is until it takes an original's place.
  bool OwnerOnly(std::string_view path) const;
  // The entries of a directory, in directory order.
  std::vector<std::string> Names(std::string_view directory) const;
  std::size_t OpenHandles() const;

  // --- Conditions of the disk; each holds until the end of the test ---

  // Every service on the drive reports the device failure NotReady.
  void NotReady(char drive);
  // Writes, creates, deletes and replacements on the drive report WriteProtected.
  void WriteProtected(char drive);
  // Every service on the drive reports a device failure with these conditions.
  void DeviceFailure(char drive, std::uint16_t conditions);
  // Writes accept only that many more bytes in all; a write beyond moves fewer bytes than asked.
  void DiskFullAfter(std::size_t bytes);
  // More handles than this open at once: TooManyOpenFiles.
  void LimitOpenFiles(std::size_t count);
  // Another program has that file in use: opening it answers AccessDenied with SharingViolation.
  void SharingViolation(std::string_view path);

  // The line channels move blocks of that many bytes instead of DOS's 512, as the product's host
  // asks them to.
  void SetChannelBlockSize(std::uint16_t bytes) { BlockSize = bytes; }

  // --- Console, keyboard and process ---

  void SetCommandTail(std::string bytes);
  // A command line that came as UTF-8: CommandTail gives it in CP850 as the host converts it,
  // Utf8CommandTail as it was typed.
  void TypeUtf8CommandLine(std::string utf8);
  // CheckCommandTail answers false, as a host does for an argument the tail cannot carry.
  void RefuseCommandTail() { TailRefused = true; }
  // Every byte written to the console.
  const std::string& ConsoleOutput() const { return Output; }
  // Every byte written to standard error: host lines in the user's language, change lines; each
  // ended by LF.
  const std::string& ErrorOutput() const { return Errors; }
  // Both, in the order written.
  const std::string& AllOutput() const { return Transcript; }
  // Standard error is read as UTF-8.
  void SetErrorsInUtf8() { Utf8Errors = true; }
  // The environment asks for a preview.
  void AskForPreview() { Preview = true; }
  // The default is true: tests do not run at a console.
  void SetRedirected(bool redirected) { Redirected = redirected; }
  // TakeBreak reports kind on its checks-th call from now (1 is the next call), once.
  void BreakAfterChecks(int checks, BreakKind kind);
  int KeysWaitedFor() const { return WaitedKeys; }
  int KeyboardFlushes() const { return Flushes; }
  // StartWatching done and StopWatching not yet.
  bool Watching() const { return IsWatching; }
  // StartWatching answers false.
  void FailStart() { StartFails = true; }
  // The French text of every host line, in order.
  std::vector<std::string> HostLines;
  void SetUserLanguage(HostLanguage language) { Language = language; }

  // --- The services ---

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
  bool ErrorsInUtf8() override { return Utf8Errors; }
  void ChangeLine(std::string_view line) override;
  bool PreviewAsked() override { return Preview; }
  std::uint8_t CurrentDrive() override;
  DosStatus DriveFreeSpace(std::uint8_t drive) override;
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) override;
  void SetTransferArea(SearchBlock& block) override;
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes,
                      SearchFills fills = SearchFills::Everything) override;
  DosStatus FindNext() override;
  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) override;
  DosStatus Reread(DosHandle handle, const std::string& path, bool& same) override;
  DosStatus Create(const std::string& path, DosHandle& handle) override;
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) override;
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                  std::uint16_t& moved) override;
  std::uint16_t ChannelBlockSize() const override { return BlockSize; }
  DosStatus Close(DosHandle handle) override;
  DosStatus Delete(const std::string& path) override;
  // The program renames nothing any more.
  DosStatus Replace(const std::string& workPath, const std::string& originalPath) override;
  // The host's view, with the DOS paths as host paths, since this DOS has no other names;
  // ATTRIB -R is the remedy for a read-only file.
  HostView LastFailure() override;
  HostView ViewOf(const std::string& path, FileUse use) override;
  DosStatus ListNames(const std::string& path, std::vector<NameView>& names) override;
  DosStatus CheckCreate(const std::string& path) override;
  DosStatus CheckDelete(const std::string& path) override;
  DosStatus CheckReplace(const std::string& originalPath) override;
  // The path after its drive, "/" between its components: the simulated disk has no other names.
  DosStatus HostPath(const std::string& path, std::string& hostPath) override;

  struct File;
  struct Node;
  struct Drive;

 private:
  // Where a path leads: its drive, the directory that holds its last component, and that name.
  struct LocatedName {
    DosStatus Status;
    Drive* OnDrive = nullptr;
    char Letter = 0;
    std::shared_ptr<File> Directory;
    std::string Name;
    std::shared_ptr<Node> Entry() const;
  };
  struct OpenFile {
    std::shared_ptr<File> Data;
    char DriveLetter;
    bool CanRead;
    bool CanWrite;
    std::size_t Position = 0;
    // A write took fewer bytes than it was given.
    bool BytesLost = false;
  };
  struct Search {
    char DriveLetter;
    std::shared_ptr<File> Directory;
    std::string Pattern;
    std::uint8_t Attributes;
    SearchFills Fills;
    // Entries already looked at, by serial, and names already given, so none comes twice.
    std::set<std::uint64_t> Seen;
    std::set<std::string> Given;
  };

  LocatedName Locate(std::string_view path) const;
  std::shared_ptr<Node> EntryForTest(std::string_view path) const;
  std::shared_ptr<File> MakeDirectories(std::string_view path);
  std::shared_ptr<Node> NewEntry(std::string name, std::shared_ptr<File> data);
  std::shared_ptr<File> NewFile(std::uint8_t attributes);
  Drive* FindDrive(char letter) const;
  DosStatus Reached(const LocatedName& located) const;
  DosStatus DriveFailure(const Drive* drive, bool writing) const;
  DosStatus NextEntry(Search& search);
  bool OpenOn(const File* file) const;
  DosStatus NewHandle(std::shared_ptr<File> file, char letter, bool canRead, bool canWrite, DosHandle& handle);
  DosStatus OpenForWriting(const std::string& path, const LocatedName& located, bool emptied, DosHandle& handle);
  DosStatus OpenHere(const std::string& path, OpenAccess access, DosHandle& handle);
  DosStatus CreateHere(const std::string& path, DosHandle& handle);
  DosStatus DeleteHere(const std::string& path);
  DosStatus ReplaceHere(const std::string& workPath, const std::string& originalPath);
  DosStatus FindFirstHere(const std::string& pattern, std::uint8_t attributes, SearchFills fills);
  DosStatus ReadHere(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved);
  DosStatus WriteHere(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved);
  DosStatus CloseHere(DosHandle handle);
  DosStatus Noted(FileUse use, std::string_view path, const DosStatus& answer);
  HostView Examine(FileUse use, const std::string& path, const DosStatus& answer);
  // What Replace refuses of the original itself.
  static bool OriginalRefused(const File& original);

  std::map<char, std::unique_ptr<Drive>> Drives;
  char CurrentLetter = 'C';
  std::uint64_t NextSerial = 1;

  SearchBlock DefaultArea;
  SearchBlock* Area = &DefaultArea;
  std::map<std::uint32_t, Search> Searches;
  std::uint32_t NextSearchId = 1;

  std::map<DosHandle, OpenFile> Handles;
  std::size_t HandleLimit = 250;
  std::uint16_t BlockSize = 512;

  std::optional<std::size_t> WriteBudget;
  std::set<std::string> SharedPaths;

  std::string Tail;
  std::optional<std::string> Utf8Tail;
  bool TailRefused = false;
  std::string Output;
  std::string Errors;
  std::string Transcript;
  bool Utf8Errors = false;
  bool Preview = false;
  bool Redirected = true;
  int ChecksUntilBreak = 0;
  BreakKind PendingBreak = BreakKind::None;
  int WaitedKeys = 0;
  int Flushes = 0;
  bool IsWatching = false;
  bool StartFails = false;
  HostLanguage Language = HostLanguage::French;

  struct Failure {
    bool Failed = false;
    FileUse Use = FileUse::Search;
    std::string Path;
    DosStatus Answer;
  };
  Failure LastFailed;
};

}  // namespace orvandl
