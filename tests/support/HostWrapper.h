// Host primitives that hand every call to another host's, for layers that change a few answers
// (a working directory on no drive, a file stored encrypted), as leveldb's EnvWrapper does: the
// DOS layer's decisions are then checked on real folders, on every host.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostPrimitives.h"

namespace orvandl {

// Passes each call unchanged to the host primitives it owns, so a derived layer overrides just the
// answers it wants to change and inherits the rest. Arguments, handles and output references go
// straight through, which means the inner host fills the caller's own variables and every handle
// seen here is one of the inner host's. Layers can be stacked, since a wrapper is itself a
// HostPrimitives. Calls the inner host makes on itself do not come back up through the wrapper, so
// an override changes what callers of the wrapper see and not how the inner host works.
class HostWrapper : public HostPrimitives {
 public:
  // Takes ownership of the inner host, which then lives as long as this wrapper. It must not be
  // null: nothing here checks it, and every method dereferences it.
  explicit HostWrapper(std::unique_ptr<HostPrimitives> inner) : Inner(std::move(inner)) {}

  std::uint8_t CurrentDrive() override { return Inner->CurrentDrive(); }
  bool DriveExists(std::uint8_t drive) override { return Inner->DriveExists(drive); }
  // An override that alters the components has to do so after the inner call, which writes into
  // the same vector the caller passed.
  DosStatus WorkingDirectory(std::uint8_t drive, std::vector<std::string>& components) override {
    return Inner->WorkingDirectory(drive, components);
  }
  HostHandle WorkingDirectoryHandle(std::uint8_t drive) override { return Inner->WorkingDirectoryHandle(drive); }
  // The listable flag given here, and by OpenDirectory, is what the caller later hands to
  // ListDirectory. An override that changes it on opening therefore also changes what the inner
  // host is told when the directory is listed.
  DosStatus OpenDirectoryPath(std::uint8_t drive, const std::vector<std::string>& components, HostHandle& directory,
                              bool& listable) override {
    return Inner->OpenDirectoryPath(drive, components, directory, listable);
  }
  DosStatus OpenDirectory(HostHandle parent, const std::string& name, HostHandle& directory, bool& listable) override {
    return Inner->OpenDirectory(parent, name, directory, listable);
  }
  DosStatus ParentIdentity(HostHandle directory, FileIdentity& parent) override {
    return Inner->ParentIdentity(directory, parent);
  }
  DosStatus ListDirectory(HostHandle directory, bool listable, std::vector<HostEntry>& listing) override {
    return Inner->ListDirectory(directory, listable, listing);
  }
  HostTime Now() override { return Inner->Now(); }
  CalendarTime LocalTime(const HostTime& time) override { return Inner->LocalTime(time); }

  // A file's status reaches the caller by several routes: here, from StatusAt, and through the
  // output arguments of OpenFile, CreateFile and CreateEncryptedFile. A layer that pretends
  // something about a file must change each route its test relies on, because overriding one
  // leaves the others giving the inner host's answer.
  DosStatus Status(HostHandle handle, EntryStatus& status) override { return Inner->Status(handle, status); }
  DosStatus StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) override {
    return Inner->StatusAt(directory, name, status);
  }
  DosStatus OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                     EntryStatus& opened) override {
    return Inner->OpenFile(directory, name, access, file, opened);
  }
  DosStatus CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) override {
    return Inner->CreateFile(directory, name, file, made);
  }
  DosStatus CreateEncryptedFile(HostHandle directory, const std::string& name, HostHandle& file,
                                EntryStatus& made) override {
    return Inner->CreateEncryptedFile(directory, name, file, made);
  }
  DosStatus MakeOwnerOnly(HostHandle file, const EntryStatus& status) override {
    return Inner->MakeOwnerOnly(file, status);
  }
  // Counts are std::size_t at this level, while the DOS calls above use 16 bits. An override that
  // shortens a transfer must set got itself, as the caller learns the length from it and not from
  // the status.
  DosStatus Read(HostHandle file, std::uint8_t* bytes, std::size_t count, std::size_t& got) override {
    return Inner->Read(file, bytes, count, got);
  }
  DosStatus Write(HostHandle file, const std::uint8_t* bytes, std::size_t count, std::size_t& written) override {
    return Inner->Write(file, bytes, count, written);
  }
  DosStatus Truncate(HostHandle file, TruncateAt at) override { return Inner->Truncate(file, at); }
  DosStatus Rewind(HostHandle file) override { return Inner->Rewind(file); }
  DosStatus Close(HostHandle handle) override { return Inner->Close(handle); }
  // Returns nothing, unlike Close, so a layer cannot report a failure from here.
  void CloseReplaced(HostHandle file) override { Inner->CloseReplaced(file); }
  DosStatus Remove(HostHandle directory, const std::string& name) override { return Inner->Remove(directory, name); }
  DosStatus MayWrite(HostHandle directory, const std::string& name) override {
    return Inner->MayWrite(directory, name);
  }
  DosStatus MayChangeEntries(HostHandle directory) override { return Inner->MayChangeEntries(directory); }
  // The receiver is a pointer and may be passed on as null unchanged; an override has to test it
  // before reading through it.
  DosStatus MayGiveOwners(HostHandle directory, const std::string& name, const EntryStatus& original,
                          const EntryStatus* receiver) override {
    return Inner->MayGiveOwners(directory, name, original, receiver);
  }

  // The lock's holder comes back as a handle of its own, separate from the file's, and is passed
  // up untouched.
  DosStatus LockWorkFile(HostHandle file, HostHandle& holder) override { return Inner->LockWorkFile(file, holder); }
  bool LockedByAnotherRun(HostHandle directory, const std::string& name) override {
    return Inner->LockedByAnotherRun(directory, name);
  }
  DosStatus ReadAccess(HostHandle file, HostAccess& access) override { return Inner->ReadAccess(file, access); }
  DosStatus TakeOverAccess(HostHandle file, const HostAccess& access) override {
    return Inner->TakeOverAccess(file, access);
  }
  void GiveBackWorkFile(HostHandle file, const EntryStatus& asOpened) override {
    Inner->GiveBackWorkFile(file, asOpened);
  }
  DosStatus StartWriteback(HostHandle file) override { return Inner->StartWriteback(file); }
  void StartWritebackOf(HostHandle file, std::uint64_t from, std::uint64_t count) override {
    Inner->StartWritebackOf(file, from, count);
  }
  // Whether the exchange is supported is told apart from whether it succeeded. An override that
  // imitates a host without it must set supported as well as choose a status.
  DosStatus Exchange(HostHandle directory, const std::string& name, HostHandle otherDirectory,
                     const std::string& otherName, bool& supported) override {
    return Inner->Exchange(directory, name, otherDirectory, otherName, supported);
  }
  DosStatus RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                       const std::string& to) override {
    return Inner->RenameOver(fromDirectory, from, toDirectory, to);
  }

  // The text calls return strings by value, so an override can edit the inner host's result freely
  // before handing it on.
  std::string PathText(std::uint8_t drive, const std::vector<std::string>& components, bool relative) override {
    return Inner->PathText(drive, components, relative);
  }
  std::string ShellWord(const std::string& path) override { return Inner->ShellWord(path); }
  std::string Remedy(HostCause cause, const std::string& shellPath) override { return Inner->Remedy(cause, shellPath); }
  EntryFindings LookCloser(HostHandle directory, const std::string& name) override {
    return Inner->LookCloser(directory, name);
  }

  bool StartWatching() override { return Inner->StartWatching(); }
  void StopWatching() override { Inner->StopWatching(); }
  // The attribute promises callers that control does not come back, and returning from such a
  // function is undefined behaviour. An override that only records the call must therefore leave
  // some other way, for instance by throwing.
  [[noreturn]] void EndProcess(std::uint8_t exitCode, BreakKind endedBy) override {
    Inner->EndProcess(exitCode, endedBy);
    std::abort();  // not reached: the host beneath ended the process
  }
  bool CheckCommandTail() override { return Inner->CheckCommandTail(); }
  std::string CommandTail() override { return Inner->CommandTail(); }
  std::optional<std::string> Utf8CommandTail() override { return Inner->Utf8CommandTail(); }
  // The view is handed on without a copy, so its bytes must stay alive until the inner call
  // returns. A layer that collects output has to copy them into a string of its own.
  void ConsoleWrite(std::string_view bytes) override { Inner->ConsoleWrite(bytes); }
  bool ConsoleRedirected() override { return Inner->ConsoleRedirected(); }
  // Forwarded once per call; a layer that calls it an extra time just to look may use up a break
  // that the program was waiting for.
  BreakKind TakeBreak() override { return Inner->TakeBreak(); }
  void FlushKeyboard() override { Inner->FlushKeyboard(); }
  void WaitForKey() override { Inner->WaitForKey(); }
  void HostLine(std::string_view french, std::string_view english) override { Inner->HostLine(french, english); }
  HostLanguage UserLanguage() override { return Inner->UserLanguage(); }
  bool ErrorsInUtf8() override { return Inner->ErrorsInUtf8(); }
  void ChangeLine(std::string_view line) override { Inner->ChangeLine(line); }
  bool PreviewAsked() override { return Inner->PreviewAsked(); }

 protected:
  // Protected rather than private, so that a derived layer can ask the inner host directly, past
  // its own overrides.
  std::unique_ptr<HostPrimitives> Inner;
};

}  // namespace orvandl
