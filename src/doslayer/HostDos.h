// The DOS services over a host's primitives: the DOS layer that every host shares.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "DosDirectories.h"
#include "DosHandles.h"
#include "DosSearches.h"
#include "DosServices.h"
#include "HostPrimitives.h"
#include "WorkFileName.h"
#include "WorkFiles.h"

namespace orvandl {

class HostDos final : public DosServices {
 public:
  // Over primitives that outlive the services (the process's own, in static storage).
  explicit HostDos(HostPrimitives& host);
  // Over primitives of their own.
  explicit HostDos(std::unique_ptr<HostPrimitives> host);
  ~HostDos() override;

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

  std::uint8_t CurrentDrive() override;
  DosStatus DriveFreeSpace(std::uint8_t drive) override;
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) override;

  void SetTransferArea(SearchBlock& block) override;
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes,
                      SearchFills fills = SearchFills::Everything) override;
  DosStatus FindNext() override;

  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) override;
  DosStatus Create(const std::string& path, DosHandle& handle) override;
  DosStatus Reread(DosHandle handle, const std::string& path, bool& same) override;
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred) override;
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                  std::uint16_t& transferred) override;
  // The handles read and write 64 KiB at a time beneath the channels, so 512-byte blocks would
  // only add calls and copies.
  std::uint16_t ChannelBlockSize() const override { return 32768; }
  DosStatus Close(DosHandle handle) override;
  DosStatus Delete(const std::string& path) override;
  DosStatus Replace(const std::string& workPath, const std::string& originalPath) override;

  HostView LastFailure() override;
  HostView ViewOf(const std::string& path, FileUse use) override;
  DosStatus ListNames(const std::string& path, std::vector<NameView>& names) override;
  DosStatus CheckCreate(const std::string& path) override;
  DosStatus CheckDelete(const std::string& path) override;
  DosStatus CheckReplace(const std::string& originalPath) override;
  DosStatus HostPath(const std::string& path, std::string& hostPath) override;

 private:
  // The services' own work, before the failure is noted.
  DosStatus OpenPath(const std::string& path, OpenAccess access, DosHandle& handle);
  DosStatus CreatePath(const std::string& path, DosHandle& handle);
  DosStatus DeletePath(const std::string& path);
  DosStatus ReplacePath(const std::string& workPath, const std::string& originalPath);
  // The file a path names, located with its table brought up to date and looked at: its host
  // name and status, FileNotFound for a name that stands for no entry.
  DosStatus LocateFile(const std::string& path, LocatedName& located, std::string& host, EntryStatus& status);

  // The last service called, when it failed, as it was called: the host looks at it only when
  // asked, so that a failure costs nothing more on the way to its error.
  struct Failure {
    bool Failed = false;
    FileUse Use = FileUse::Search;
    std::string Path;
    DosStatus Answer;
  };
  DosStatus Noted(FileUse use, std::string_view path, const DosStatus& answer);
  HostView Examine(FileUse use, const std::string& path, const DosStatus& answer);
  void ExamineEntry(HostView& view, FileUse use, const LocatedName& located, const std::string& host,
                    const DosStatus& answer);
  HostView WhereThePathStops(const std::string& path);
  // The host's own path of an entry of a folder (the folder itself for an empty name).
  std::string HostPathOf(const DosDirectory& folder, const std::string& name);
  // The path as a word of the shell, and the remedy, which only the owner of what stands in the
  // way can apply.
  void Finish(HostView& view, bool usersOwn);


  // Whether opening for writing keeps the file's bytes (an open) or empties it (a create).
  enum class WriteStart : std::uint8_t { Existing, Empty };
  DosStatus OpenForWriting(LocatedName& located, WriteStart start, DosHandle& handle);
  // What one look at the name opened for writing came to: the service's answer; the name changed
  // by another run, to be looked at again; the name free for a new file; or a create refused that
  // no entry explains, which stands once the looks are used up.
  enum class LookOutcome : std::uint8_t { Answered, Changed, Free, Refused };
  struct NameLook {
    LookOutcome Outcome;
    DosStatus Answer = DosAnswer::Ok;
  };
  NameLook MeetEntryInTheWay(LocatedName& located, const std::string& host, WriteStart start, bool encrypted,
                             DosHandle& handle);
  NameLook MakeWorkFile(LocatedName& located, bool encrypted, DosHandle& handle);
  std::optional<DosStatus> Reuse(LocatedName& located, const std::string& host, const EntryStatus& before,
                                 WriteStart start, bool encrypted, DosHandle& handle);
  DosStatus PrepareWorkFile(LocatedName& located, const std::string& host, HostHandle file, const EntryStatus& made,
                            DosHandle& handle);
  DosStatus HoldWorkFile(LocatedName& located, const std::string& host, HostHandle file, FileIdentity identity);
  // Each file opened for reading and not read yet whose name now gives another file reads that one.
  void ReadAsNamedNow();
  void MeetWorkFileFound(const DosStatus& found);
  void LetGoOfWorkFileMet();
  // The replacement's checks of the original, which a preview makes too.
  DosStatus OriginalRefusal(const LocatedName& original, const std::string& host, const EntryStatus& status,
                            const EntryStatus* receiver);
  // The steps of a replacement (Replacement.cpp): its checks, the takeover of the original's
  // access, and the swap; each answers Ok, or the refusal that ends the replacement.
  struct Replacement;
  DosStatus ReplacementRefusal(const std::string& workPath, const std::string& originalPath,
                               Replacement& replacement);
  DosStatus TakeOverOriginalsAccess(Replacement& replacement);
  DosStatus SwapIn(Replacement& replacement, bool& nameStillThere);
  DosStatus CheckExchangedOut(Replacement& replacement, bool& nameStillThere);
  DosStatus ExchangeBack(Replacement& replacement);
  DosStatus GiveBackWorkFile(Replacement& replacement, const DosStatus& answer);
  const NameTable::Entry* FoundLast(const LocatedName& located) const;

  // Declared first, so that they go last: everything below gives its handles back to them.
  std::unique_ptr<HostPrimitives> OwnHost;
  HostPrimitives* Host;
  DirectoryTree Directories;
  // The work files' locks, the files as read, the work files not written in full.
  WorkFiles FileRecords;
  HandleTable Handles;
  SearchTable Searches;
  Failure LastFailed;
  // The DOS path and use of each open handle, for the view of a failed transfer.
  std::unordered_map<DosHandle, std::pair<std::string, FileUse>> OpenPaths;
  // The work file that the last search step gave, and how this run met it.
  struct WorkFileMet {
    const DosDirectory* Folder = nullptr;
    bool HeldByAnotherRun = false;
  };
  WorkFileMet LastWorkFileMet;
  HostHandle WorkFileHold;
};

}  // namespace orvandl
