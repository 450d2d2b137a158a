// Opening for writing: the program writes only its work file, so every file opened for writing
// is one that the user may safely reuse, or one made afresh.
#include "HostDos.h"

namespace orvandl {
namespace {

// Looks at the work file's name before it is given up to other runs' changes: each finds another
// entry there or none, and another run made or removed it in between.
constexpr int NameLooks = 8;

bool Gone(const DosStatus& status) { return !status.Device && status.Code == DosCode::FileNotFound; }

// Another run took the name first: the file made or reused is that run's.
bool TakenByAnotherRun(const DosStatus& status) {
  return !status.Device && status.Code == DosCode::AccessDenied && status.Reason == DosReason::SharingViolation;
}

// A file of the user's own with one name, stored as its original is, is reused.
bool Reusable(const EntryStatus& before, bool encrypted) {
  return before.Kind == EntryKind::File && before.OwnedByUser && before.Links == 1 && before.Encrypted == encrypted;
}

// The work file is for the file read last in its folder: encrypted when that one is, so that its
// content is never written in plain text.
bool WorkFileEncrypted(const WorkFiles& work, const DosDirectory& folder) {
  const ReadState* original = work.LastReadIn(folder.Identity);
  return original && original->Encrypted;
}

}  // namespace

// A regular file of the user's own, one link, not open here already, not read-only, encrypted
// exactly when its original is, is reused. Any other entry of that name, except a directory, is a
// leftover that may not be reused: it is removed, never followed, and the file made afresh. It is
// then readable and writable by its owner only, and locked. A name that another run made since
// the listing is met as the entry it now is.
DosStatus HostDos::OpenForWriting(LocatedName& located, WriteStart start, DosHandle& handle) {
  if (located.Name.empty()) return start == WriteStart::Empty ? DosAnswer::PathNotFound : DosAnswer::FileNotFound;
  if (located.Name == WorkFileDosName) LetGoOfWorkFileMet();
  const bool encrypted = WorkFileEncrypted(FileRecords, *located.Parent);
  // Whether a look found the name changed by another run; otherwise a refused create stands.
  bool changed = false;
  DosStatus refused = DosAnswer::InUse;
  for (int look = 0; look < NameLooks; ++look) {
    NameLook found{LookOutcome::Free};
    if (const NameTable::Entry* entry = located.Entry()) {
      const std::string host = entry->HostName;
      found = MeetEntryInTheWay(located, host, start, encrypted, handle);
    }
    if (found.Outcome == LookOutcome::Free) {
      if (start == WriteStart::Existing) return DosAnswer::FileNotFound;
      found = MakeWorkFile(located, encrypted, handle);
    }
    if (found.Outcome == LookOutcome::Answered) return found.Answer;
    if (found.Outcome == LookOutcome::Changed) changed = true;
    if (found.Outcome == LookOutcome::Refused) refused = found.Answer;
  }
  // The name changed under other runs at every look: they are at work here.
  return changed ? DosAnswer::InUse : refused;
}

// The entry under the name: reused, refused, or removed as a leftover to free the name.
HostDos::NameLook HostDos::MeetEntryInTheWay(LocatedName& located, const std::string& host, WriteStart start,
                                             bool encrypted, DosHandle& handle) {
  NameTable& names = located.Parent->Names;
  EntryStatus before;
  if (const DosStatus looked = Host->StatusAt(located.Directory, host, before); !looked.Ok()) {
    if (!Gone(looked)) return {LookOutcome::Answered, looked};
    names.Remove(host);
    return {LookOutcome::Changed};
  }
  if (before.Kind == EntryKind::Directory) return {LookOutcome::Answered, DosAnswer::AccessDenied};
  // A file this run reads, under this name: another run's original just exchanged out, held
  // until that run removes it.
  if (Handles.OpenOn(before.Identity)) {
    if (!FileRecords.Holds(before.Identity) && Host->LockedByAnotherRun(located.Directory, host))
      return {LookOutcome::Answered, DosAnswer::InUse};
    EntryStatus now;
    if (Host->StatusAt(located.Directory, host, now).Ok() && now.Identity == before.Identity)
      return {LookOutcome::Answered, DosAnswer::AccessDenied};
    return {LookOutcome::Changed};
  }
  if (before.Kind == EntryKind::File && before.ReadOnly) return {LookOutcome::Answered, DosAnswer::AccessDenied};
  if (Reusable(before, encrypted)) {
    if (const std::optional<DosStatus> reused = Reuse(located, host, before, start, encrypted, handle))
      return {LookOutcome::Answered, *reused};
    return {LookOutcome::Changed};
  }
  // This run's own work file, stored otherwise than the original it is now for, is let go of
  // first, so that its name is free once it is removed.
  const bool ownStoredOtherwise = FileRecords.Holds(before.Identity) && before.Encrypted != encrypted;
  if (ownStoredOtherwise) FileRecords.Release(before.Identity);
  // A sticky folder, or one the user may not write, keeps the leftover: access denied.
  if (const DosStatus removed = Directories.WithRoom([&] {
        return ownStoredOtherwise ? Host->Remove(located.Directory, host)
                                  : Host->RemoveLeftover(located.Directory, host, before);
      });
      !removed.Ok() && !Gone(removed))
    return {LookOutcome::Answered, removed};
  if (ownStoredOtherwise) FileRecords.ForgetFailure(before.Identity);
  names.Remove(host);
  Directories.NoteOwnChange(*located.Parent, located.Directory);
  return {LookOutcome::Free};
}

// A new work file under the free name.
HostDos::NameLook HostDos::MakeWorkFile(LocatedName& located, bool encrypted, DosHandle& handle) {
  NameTable& names = located.Parent->Names;
  const std::string host = names.HostNameFor(located.Name);
  OwnedHandle file(*Host);
  EntryStatus made;
  const DosStatus status = Directories.WithRoom([&] {
    return encrypted ? Host->CreateEncryptedFile(located.Directory, host, file.Receive(), made)
                     : Host->CreateFile(located.Directory, host, file.Receive(), made);
  });
  if (!status.Ok()) {
    // The name taken since the listing, and perhaps let go again since: once more, as the entry
    // it now is. A refusal that no entry explains is the answer once the looks are used up.
    if (status.Device || status.Code != DosCode::AccessDenied || status.Reason != 0)
      return {LookOutcome::Answered, status};
    EntryStatus found;
    const DosStatus looked = Host->StatusAt(located.Directory, host, found);
    if (looked.Ok()) {
      names.Add(host, found.Kind, located.Name);
      return {LookOutcome::Changed};
    }
    if (!Gone(looked)) return {LookOutcome::Answered, looked};
    return {LookOutcome::Refused, status};
  }
  names.Add(host, EntryKind::File, located.Name);
  const DosStatus prepared = PrepareWorkFile(located, host, file.Get(), made, handle);
  if (prepared.Ok()) {
    file.Release();
  } else if (!TakenByAnotherRun(prepared)) {
    // A file made here that cannot be used is no leftover to leave behind.
    file.Reset();
    Host->Remove(located.Directory, host);
    names.Remove(host);
  }
  Directories.NoteOwnChange(*located.Parent, located.Directory);
  return {LookOutcome::Answered, prepared};
}

// Nothing when the name no longer gives the file looked at, to be looked at again.
std::optional<DosStatus> HostDos::Reuse(LocatedName& located, const std::string& host, const EntryStatus& before,
                                        WriteStart start, bool encrypted, DosHandle& handle) {
  OwnedHandle file(*Host);
  EntryStatus opened;
  const DosStatus status = Directories.WithRoom(
      [&] { return Host->OpenFile(located.Directory, host, OpenAccess::Write, file.Receive(), opened); });
  if (Gone(status)) {
    located.Parent->Names.Remove(host);
    return std::nullopt;
  }
  if (!status.Ok()) return status;
  if (opened.Identity != before.Identity || opened.Links == 0) return std::nullopt;
  if (opened.Kind != EntryKind::File || opened.Links != 1 || opened.Encrypted != encrypted) return DosAnswer::AccessDenied;
  if (const DosStatus held = HoldWorkFile(located, host, file.Get(), opened.Identity); !held.Ok()) return held;
  if (const DosStatus owned = Host->MakeOwnerOnly(file.Get(), opened); !owned.Ok()) return owned;
  if (start == WriteStart::Empty) {
    if (const DosStatus emptied = Host->Truncate(file.Get(), HostPrimitives::TruncateAt::Start); !emptied.Ok())
      return emptied;
    opened.Size = 0;
  }
  const DosStatus added = Handles.Add(file.Get(), OpenAccess::Write, opened, handle);
  if (added.Ok()) file.Release();
  return added;
}

// A work file just made: locked, owner-only, and with a handle of its own.
DosStatus HostDos::PrepareWorkFile(LocatedName& located, const std::string& host, HostHandle file,
                                   const EntryStatus& made, DosHandle& handle) {
  if (const DosStatus held = HoldWorkFile(located, host, file, made.Identity); !held.Ok()) return held;
  // The creation mask may have taken bits away that the work file needs.
  if (const DosStatus owned = Host->MakeOwnerOnly(file, made); !owned.Ok()) {
    FileRecords.Release(made.Identity);
    return owned;
  }
  const DosStatus added = Handles.Add(file, OpenAccess::Write, made, handle);
  if (!added.Ok()) FileRecords.Release(made.Identity);
  return added;
}

// The lock is held from the work file's opening until it takes an original's place, so that no
// other run writes into it meanwhile. It counts only while the name still gives the file locked:
// another run may have taken the name and let it go between the opening and the lock. From then
// on no other run replaces a file here, so a file opened for reading before is read as its name
// now gives it.
DosStatus HostDos::HoldWorkFile(LocatedName& located, const std::string& host, HostHandle file, FileIdentity identity) {
  if (FileRecords.Holds(identity)) return DosAnswer::Ok;
  HostHandle holder;
  const DosStatus locked = Directories.WithRoom([&] { return Host->LockWorkFile(file, holder); });
  if (!locked.Ok()) return locked;
  FileRecords.Hold(identity, holder);
  EntryStatus named;
  if (const DosStatus looked = Host->StatusAt(located.Directory, host, named);
      !looked.Ok() || named.Identity != identity) {
    FileRecords.Release(identity);
    return looked.Device || looked.Code == DosCode::InsufficientMemory ? looked : DosAnswer::InUse;
  }
  ReadAsNamedNow();
  return DosAnswer::Ok;
}

// Only a file not read yet is read afresh; a name that no longer gives a plain file leaves the
// file opened as it is, and the replacement then finds the name changed.
void HostDos::ReadAsNamedNow() {
  Handles.ForEachUnread([&](DosHandle handle, FileIdentity identity, const HandleTable::Origin& where) {
    HostHandle directory;
    EntryStatus now;
    if (!Directories.HandleOf(*where.Directory, directory).Ok() ||
        !Host->StatusAt(directory, where.HostName, now).Ok() || now.Kind != EntryKind::File ||
        now.Identity == identity)
      return;
    OwnedHandle file(*Host);
    EntryStatus opened;
    const DosStatus status = Directories.WithRoom(
        [&] { return Host->OpenFile(directory, where.HostName, OpenAccess::Read, file.Receive(), opened); });
    if (!status.Ok() || opened.Kind != EntryKind::File) return;
    FileRecords.NoteRead(opened, where.Directory->Identity);
    Handles.ReadInstead(handle, file.Release(), opened);
  });
}

// The work file a search gives is another run's or a leftover. Held shared from then until the
// run moves on, no run removes it before this one has read it and, finding its search text,
// deleted it; one held by another run, or gone already, is another run's in use.
void HostDos::MeetWorkFileFound(const DosStatus& found) {
  const SearchTable::FoundEntry last = Searches.LastFound();
  const HostHandle previous = std::exchange(WorkFileHold, HostHandle{});
  LastWorkFileMet = WorkFileMet{};
  // A preview holds no work file, not even shared: its lock could make a real run meet it.
  if (Host->PreviewAsked()) {
    if (previous.Valid()) Host->Close(previous);
    return;
  }
  DosDirectory* folder = const_cast<DosDirectory*>(last.Folder);
  const NameTable::Entry* entry =
      found.Ok() && folder && last.Place < folder->Names.Size() ? &folder->Names.At(last.Place) : nullptr;
  HostHandle directory;
  // This run's own work file is held already.
  if (entry && entry->DosName == WorkFileDosName && !FileRecords.Holds(last.Identity) &&
      Directories.HandleOf(*folder, directory).Ok()) {
    LastWorkFileMet.Folder = folder;
    OwnedHandle file(*Host);
    EntryStatus opened;
    const DosStatus status = Directories.WithRoom(
        [&] { return Host->OpenFile(directory, entry->HostName, OpenAccess::Read, file.Receive(), opened); });
    if (Gone(status)) {
      LastWorkFileMet.HeldByAnotherRun = true;
    } else if (status.Ok() && opened.Kind == EntryKind::File && !FileRecords.Holds(opened.Identity)) {
      if (Host->ReadWorkFile(file.Get()).Ok()) WorkFileHold = file.Release();
      else LastWorkFileMet.HeldByAnotherRun = true;
    }
  }
  if (previous.Valid()) Host->Close(previous);
}

// Before this run removes or takes the work file itself: its own shared hold would stand in its way.
void HostDos::LetGoOfWorkFileMet() {
  if (WorkFileHold.Valid()) Host->Close(std::exchange(WorkFileHold, HostHandle{}));
  LastWorkFileMet = WorkFileMet{};
}

// OpenForWriting's checks and then Create's, but the looks at other runs' locks, which a preview
// never makes: a reusable file is taken as it is; anything else in the way, or a new file, needs a
// folder whose entries the user may change.
DosStatus HostDos::CheckCreate(const std::string& path) {
  return Noted(FileUse::Write, path, [&] {
    Directories.BeginService();
    LocatedName located = Directories.Locate(path);
    if (!located.Status.Ok()) return located.Status;
    if (located.Name.empty()) return DosAnswer::PathNotFound;
    if (const NameTable::Entry* entry = located.Entry()) {
      EntryStatus before;
      if (const DosStatus looked = Host->StatusAt(located.Directory, entry->HostName, before); !looked.Ok())
        return looked;
      if (before.Kind == EntryKind::Directory || Handles.OpenOn(before.Identity) ||
          (before.Kind == EntryKind::File && before.ReadOnly))
        return DosAnswer::AccessDenied;
      if (Reusable(before, WorkFileEncrypted(FileRecords, *located.Parent))) return DosAnswer::Ok;
    }
    return Host->MayChangeEntries(located.Directory);
  }());
}

}  // namespace orvandl
