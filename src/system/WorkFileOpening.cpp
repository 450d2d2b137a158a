// Opening for writing: the program writes only its work file, so every file opened for writing
// is one that the user may safely reuse, or one made afresh.
#include "HostDos.h"

namespace orvandl {

// A regular file of the user's own, one link, not open here already, not read-only, encrypted
// exactly when its original is, is reused. Any other entry of that name, except a directory, is a
// leftover that may not be reused: it is removed, never followed, and the file made afresh. It is
// then readable and writable by its owner only, and locked.
DosStatus HostDos::OpenForWriting(Place& place, WriteStart start, DosHandle& handle) {
  if (place.Name.empty()) return start == WriteStart::Empty ? DosAnswer::PathNotFound : DosAnswer::FileNotFound;
  NameTable& names = place.Parent->Names;
  // The work file is for the file read last in its folder: encrypted when that one is, so that
  // its content is never written in plain text.
  const ReadState* original = Work.LastReadIn(place.Parent->Identity);
  const bool encrypted = original && original->Encrypted;
  if (const NameTable::Entry* entry = place.Entry()) {
    const std::string host = entry->HostName;
    EntryStatus before;
    if (const DosStatus looked = Host->StatusAt(place.Directory, host, before); !looked.Ok()) return looked;
    if (before.Kind == EntryKind::Directory || Handles.OpenOn(before.Identity)) return DosAnswer::AccessDenied;
    if (before.Kind == EntryKind::File && before.ReadOnly) return DosAnswer::AccessDenied;
    if (before.Kind == EntryKind::File && before.OwnedByUser && before.Links == 1 && before.Encrypted == encrypted) {
      OwnedHandle file(*Host);
      EntryStatus opened;
      const DosStatus status = Directories.WithRoom(
          [&] { return Host->OpenFile(place.Directory, host, OpenAccess::Write, file.Receive(), opened); });
      if (!status.Ok()) return status;
      if (opened.Kind != EntryKind::File || opened.Identity != before.Identity || opened.Links != 1)
        return DosAnswer::AccessDenied;
      if (const DosStatus held = HoldWorkFile(file.Get(), opened.Identity); !held.Ok()) return held;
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
    // This run's own work file, stored otherwise than the original it is now for, is let go of
    // first, so that its name is free once it is removed.
    const bool ownStoredOtherwise = Work.Holds(before.Identity) && before.Encrypted != encrypted;
    if (before.Kind == EntryKind::File && !ownStoredOtherwise && Host->LockedByAnotherRun(place.Directory, host))
      return DosAnswer::InUse;
    if (ownStoredOtherwise) Work.Release(before.Identity);
    // A sticky folder, or one the user may not write, keeps the leftover: access denied.
    if (const DosStatus removed = Host->Remove(place.Directory, host); !removed.Ok()) return removed;
    if (ownStoredOtherwise) Work.ForgetFailure(before.Identity);
    names.Remove(host);
    Directories.NoteOwnChange(*place.Parent, place.Directory);
  }
  if (start == WriteStart::Existing) return DosAnswer::FileNotFound;

  const std::string host = names.HostNameFor(place.Name);
  OwnedHandle file(*Host);
  EntryStatus made;
  const DosStatus status = Directories.WithRoom([&] {
    return encrypted ? Host->CreateEncryptedFile(place.Directory, host, file.Receive(), made)
                     : Host->CreateFile(place.Directory, host, file.Receive(), made);
  });
  if (!status.Ok()) return status;
  names.Add(host, EntryKind::File, place.Name);
  const DosStatus prepared = PrepareWorkFile(file.Get(), made, handle);
  if (prepared.Ok()) {
    file.Release();
  } else {
    // A file made here that cannot be used is no leftover to leave behind.
    file.Reset();
    Host->Remove(place.Directory, host);
    names.Remove(host);
  }
  Directories.NoteOwnChange(*place.Parent, place.Directory);
  return prepared;
}

// A work file just made: locked, owner-only, and with a handle of its own.
DosStatus HostDos::PrepareWorkFile(HostHandle file, const EntryStatus& made, DosHandle& handle) {
  if (const DosStatus held = HoldWorkFile(file, made.Identity); !held.Ok()) return held;
  // The creation mask may have taken bits away that the work file needs.
  if (const DosStatus owned = Host->MakeOwnerOnly(file, made); !owned.Ok()) {
    Work.Release(made.Identity);
    return owned;
  }
  const DosStatus added = Handles.Add(file, OpenAccess::Write, made, handle);
  if (!added.Ok()) Work.Release(made.Identity);
  return added;
}

// The lock is held from the work file's opening until it takes an original's place, so that no
// other run writes into it meanwhile.
DosStatus HostDos::HoldWorkFile(HostHandle file, FileIdentity identity) {
  if (Work.Holds(identity)) return DosAnswer::Ok;
  HostHandle holder;
  const DosStatus locked = Directories.WithRoom([&] { return Host->LockWorkFile(file, holder); });
  if (!locked.Ok()) return locked;
  Work.Hold(identity, holder);
  return DosAnswer::Ok;
}

}  // namespace orvandl
