// The services that pass to the host as they are, and those of drives, searches and plain files.
#include "HostDos.h"

#include <cstdlib>

namespace orvandl {
namespace {

// What Delete refuses of the entry itself.
bool Deletable(const EntryStatus& status) { return status.Kind == EntryKind::File && !status.ReadOnly; }

}  // namespace

HostDos::HostDos(HostPrimitives& host)
    : Host(&host), Directories(host), FileRecords(host), Handles(host), Searches(host, Directories) {}

HostDos::HostDos(std::unique_ptr<HostPrimitives> host)
    : OwnHost(std::move(host)), Host(OwnHost.get()), Directories(*Host), FileRecords(*Host), Handles(*Host),
      Searches(*Host, Directories) {}

HostDos::~HostDos() { LetGoOfWorkFileMet(); }

// --- Start and end, command tail, console and keyboard ---

bool HostDos::StartWatching() { return Host->StartWatching(); }
void HostDos::StopWatching() { Host->StopWatching(); }

void HostDos::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  // Bytes still held back reach their files before the process goes.
  Handles.CloseAll();
  Host->EndProcess(exitCode, endedBy);
  std::abort();  // the host never comes back from ending the process
}

bool HostDos::CheckCommandTail() { return Host->CheckCommandTail(); }
std::string HostDos::CommandTail() { return Host->CommandTail(); }
std::optional<std::string> HostDos::Utf8CommandTail() { return Host->Utf8CommandTail(); }
void HostDos::ConsoleWrite(std::string_view bytes) { Host->ConsoleWrite(bytes); }
bool HostDos::ConsoleRedirected() { return Host->ConsoleRedirected(); }
BreakKind HostDos::TakeBreak() { return Host->TakeBreak(); }
void HostDos::FlushKeyboard() { Host->FlushKeyboard(); }
void HostDos::WaitForKey() { Host->WaitForKey(); }
void HostDos::HostLine(std::string_view french, std::string_view english) { Host->HostLine(french, english); }
HostLanguage HostDos::UserLanguage() { return Host->UserLanguage(); }
bool HostDos::ErrorsInUtf8() { return Host->ErrorsInUtf8(); }
void HostDos::ChangeLine(std::string_view line) { Host->ChangeLine(line); }
bool HostDos::PreviewAsked() { return Host->PreviewAsked(); }

// --- Drives and searches ---

std::uint8_t HostDos::CurrentDrive() { return Host->CurrentDrive(); }

DosStatus HostDos::DriveFreeSpace(std::uint8_t drive) {
  return Noted(FileUse::Search, "", drive < 26 && Host->DriveExists(drive) ? DosAnswer::Ok : DosAnswer::InvalidDrive);
}

DosStatus HostDos::CurrentDirectory(std::uint8_t drive, std::string& path) {
  Directories.BeginService();
  return Noted(FileUse::Search, "", Directories.CurrentDirectory(drive, path));
}

void HostDos::SetTransferArea(SearchBlock& block) { Searches.SetTransferArea(block); }

DosStatus HostDos::FindFirst(const std::string& pattern, std::uint8_t, SearchFills fills) {
  Directories.BeginService();
  const DosStatus found = Searches.FindFirst(pattern, fills);
  MeetWorkFileFound(found);
  return Noted(FileUse::Search, pattern, found);
}

DosStatus HostDos::FindNext() {
  Directories.BeginService();
  const DosStatus found = Searches.FindNext();
  MeetWorkFileFound(found);
  return Noted(FileUse::Search, "", found);
}

// --- Files ---

DosStatus HostDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  const FileUse use = access == OpenAccess::Write ? FileUse::Write : FileUse::Read;
  const DosStatus status = OpenPath(path, access, handle);
  if (status.Ok()) OpenPaths.insert_or_assign(handle, std::pair(path, use));
  return Noted(use, path, status);
}

DosStatus HostDos::Create(const std::string& path, DosHandle& handle) {
  const DosStatus status = CreatePath(path, handle);
  if (status.Ok()) OpenPaths.insert_or_assign(handle, std::pair(path, FileUse::Write));
  return Noted(FileUse::Write, path, status);
}

// The name is looked at once: what stands under it now is the file read, as an open would find
// it, or another one, which an open must meet.
DosStatus HostDos::Reread(DosHandle handle, const std::string& path, bool& same) {
  Directories.BeginService();
  same = false;
  FileIdentity reading;
  if (!Handles.ReadsFile(handle, reading)) return DosAnswer::Ok;
  LocatedName located = Directories.Locate(path, Listing::AsKnown);
  const NameTable::Entry* entry = nullptr;
  if (located.Status.Ok()) located.Status = Directories.FindEntry(located, located.Name, entry);
  if (!located.Status.Ok() || !entry) return located.Status.Device ? located.Status : DosAnswer::Ok;
  EntryStatus now;
  if (const DosStatus looked = Host->StatusAt(located.Directory, entry->HostName, now); !looked.Ok())
    return looked.Device ? looked : DosAnswer::Ok;
  if (now.Kind != EntryKind::File || now.Identity != reading) return DosAnswer::Ok;
  if (const DosStatus rewound = Handles.Rewind(handle, now); !rewound.Ok()) return rewound.Device ? rewound : DosAnswer::Ok;
  FileRecords.NoteRead(now, located.Parent->Identity);
  same = true;
  return DosAnswer::Ok;
}

DosStatus HostDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred) {
  const DosStatus status = Handles.Read(handle, buffer, count, transferred);
  if (status.Ok()) return Noted(FileUse::Read, "", status);
  const auto open = OpenPaths.find(handle);
  return Noted(FileUse::Read, open == OpenPaths.end() ? "" : open->second.first, status);
}

// A write that moved fewer bytes than asked answers Ok; the disk was full all the same.
DosStatus HostDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                         std::uint16_t& transferred) {
  const DosStatus status = Handles.Write(handle, buffer, count, transferred);
  if (status.Ok() && transferred == count) return Noted(FileUse::Write, "", status);
  const auto open = OpenPaths.find(handle);
  Noted(FileUse::Write, open == OpenPaths.end() ? "" : open->second.first, status.Ok() ? DosAnswer::DiskFull : status);
  return status;
}

// A work file that did not receive all its bytes may never take an original's place. A close
// that succeeds leaves the last failure as it was: it is how a failed transfer is given up.
DosStatus HostDos::Close(DosHandle handle) {
  const HandleTable::Closed closed = Handles.Close(handle);
  if (closed.Written) FileRecords.NoteClosed(closed.Identity, closed.Complete);
  const auto open = OpenPaths.find(handle);
  if (open == OpenPaths.end()) return closed.Status.Ok() ? closed.Status : Noted(FileUse::Read, "", closed.Status);
  auto [path, use] = std::move(open->second);
  OpenPaths.erase(open);
  return closed.Status.Ok() ? closed.Status : Noted(use, path, closed.Status);
}

DosStatus HostDos::Delete(const std::string& path) { return Noted(FileUse::Delete, path, DeletePath(path)); }

DosStatus HostDos::Replace(const std::string& workPath, const std::string& originalPath) {
  return Noted(FileUse::Replace, originalPath, ReplacePath(workPath, originalPath));
}

DosStatus HostDos::OpenPath(const std::string& path, OpenAccess access, DosHandle& handle) {
  Directories.BeginService();
  handle = 0;
  if (access == OpenAccess::Write) {
    LocatedName located = Directories.Locate(path);
    if (!located.Status.Ok()) return located.Status;
    return OpenForWriting(located, WriteStart::Existing, handle);
  }
  LocatedName located = Directories.Locate(path, Listing::AsKnown);
  if (!located.Status.Ok()) return located.Status;
  // Another run's work file is in use, also once that run has let it go since the search found it.
  const bool workFile = located.Name == WorkFileDosName;
  if (workFile && LastWorkFileMet.Folder == located.Parent && LastWorkFileMet.HeldByAnotherRun) return DosAnswer::InUse;
  const NameTable::Entry* entry = FoundLast(located);
  if (!entry) {
    if (const DosStatus found = Directories.FindEntry(located, located.Name, entry); !found.Ok()) return found;
    if (!entry) return DosAnswer::FileNotFound;
  }
  // Only what is a plain file is opened; what was opened is then looked at, and read only when it
  // is one. Where the listing told no kind, the entry is looked at first.
  if (entry->Kind != EntryKind::File) {
    EntryStatus before;
    if (const DosStatus looked = Host->StatusAt(located.Directory, entry->HostName, before); !looked.Ok())
      return looked;
    if (before.Kind != EntryKind::File) return DosAnswer::AccessDenied;
  }
  OwnedHandle file(*Host);
  EntryStatus opened;
  const DosStatus status = Directories.WithRoom(
      [&] { return Host->OpenFile(located.Directory, entry->HostName, OpenAccess::Read, file.Receive(), opened); });
  if (!status.Ok()) return status;
  if (opened.Kind != EntryKind::File) return DosAnswer::AccessDenied;
  // A work file read is held against every run that would take it meanwhile.
  if (workFile && !FileRecords.Holds(opened.Identity))
    if (const DosStatus shared = Host->ReadWorkFile(file.Get()); !shared.Ok()) return shared;
  FileRecords.NoteRead(opened, located.Parent->Identity);
  const DosStatus added = Handles.Add(file.Get(), OpenAccess::Read, opened, handle, {located.Parent, entry->HostName});
  if (added.Ok()) file.Release();
  return added;
}

DosStatus HostDos::CreatePath(const std::string& path, DosHandle& handle) {
  Directories.BeginService();
  handle = 0;
  LocatedName located = Directories.Locate(path);
  if (!located.Status.Ok()) return located.Status;
  const DosStatus status = OpenForWriting(located, WriteStart::Empty, handle);
  // A create that meets a file in use answers as DOS's critical error answers a sharing violation,
  // the answer that every caller takes for a file in use.
  if (status.InUse() && !status.Device) return DosStatus::DeviceFailure(DeviceCondition::SharedOrLocked);
  return status;
}

// The entry a search gave last, when the located name is its own: the open that follows a search
// takes it without a lookup.
const NameTable::Entry* HostDos::FoundLast(const LocatedName& located) const {
  const SearchTable::FoundEntry found = Searches.LastFound();
  if (found.Folder != located.Parent || found.Place >= located.Parent->Names.Size()) return nullptr;
  const NameTable::Entry& entry = located.Parent->Names.At(found.Place);
  return entry.Present && entry.DosName == located.Name ? &entry : nullptr;
}

DosStatus HostDos::DeletePath(const std::string& path) {
  Directories.BeginService();
  LocatedName located = Directories.Locate(path);
  if (!located.Status.Ok()) return located.Status;
  if (located.Name == WorkFileDosName && LastWorkFileMet.Folder == located.Parent && LastWorkFileMet.HeldByAnotherRun)
    return DosAnswer::InUse;
  const NameTable::Entry* entry = located.Entry();
  if (!entry) return DosAnswer::FileNotFound;
  const std::string host = entry->HostName;
  EntryStatus status;
  if (const DosStatus looked = Host->StatusAt(located.Directory, host, status); !looked.Ok()) return looked;
  if (!Deletable(status)) return DosAnswer::AccessDenied;
  if (located.Name == WorkFileDosName) LetGoOfWorkFileMet();
  // A work file that another run is writing is in use, not a leftover.
  const DosStatus removed =
      FileRecords.Holds(status.Identity)
          ? Host->Remove(located.Directory, host)
          : Directories.WithRoom([&] { return Host->RemoveLeftover(located.Directory, host, status); });
  if (!removed.Ok()) return removed;
  located.Parent->Names.Remove(host);
  Directories.NoteOwnChange(*located.Parent, located.Directory);
  FileRecords.ForgetFailure(status.Identity);
  FileRecords.Release(status.Identity);
  return DosAnswer::Ok;
}

DosStatus HostDos::LocateFile(const std::string& path, LocatedName& located, std::string& host, EntryStatus& status) {
  located = Directories.Locate(path);
  if (!located.Status.Ok()) return located.Status;
  const NameTable::Entry* entry = located.Entry();
  if (!entry) return DosAnswer::FileNotFound;
  host = entry->HostName;
  return Host->StatusAt(located.Directory, host, status);
}

// Delete's checks but the probe of another run's lock, which a preview never makes.
DosStatus HostDos::CheckDelete(const std::string& path) {
  return Noted(FileUse::Delete, path, [&] {
    Directories.BeginService();
    LocatedName located;
    std::string host;
    EntryStatus status;
    if (const DosStatus found = LocateFile(path, located, host, status); !found.Ok()) return found;
    if (!Deletable(status)) return DosAnswer::AccessDenied;
    return Host->MayChangeEntries(located.Directory);
  }());
}

DosStatus HostDos::HostPath(const std::string& path, std::string& hostPath) {
  Directories.BeginService();
  LocatedName located = Directories.Locate(path);
  if (!located.Status.Ok()) return located.Status;
  const NameTable::Entry* entry = located.Entry();
  if (!entry) return DosAnswer::FileNotFound;
  hostPath = HostPathOf(*located.Parent, entry->HostName);
  return DosAnswer::Ok;
}

}  // namespace orvandl
