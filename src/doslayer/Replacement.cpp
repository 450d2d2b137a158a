// Where a replacement decides: every check first; then the work file takes exactly the
// original's access, its bytes are sent on their way to the disk, and it changes places with the
// original in one step. What was exchanged out must still be the file that was read, as it was
// read: otherwise another program saved or appended to it in the meantime, the two change places
// again and the replacement is refused, its version under the original's name. Only then is the
// old file removed, so that a kill at any point leaves the original's name holding the old or the
// new content. Until it is removed, the old file is held against other runs as the work file was.
#include "HostDos.h"

namespace orvandl {
namespace {

// The drive letter a path names, or 0 when it names none.
char DriveLetterOf(const std::string& path) { return path.size() >= 2 && path[1] == ':' ? UpperAtoZ(path[0]) : 0; }

// What a failed takeover answers: the replacement is refused, unless memory ran out; an original
// that another program holds open is in use.
DosStatus TakeOverFailure(const DosStatus& status) {
  if (status.Code == DosCode::InsufficientMemory && !status.Device) return DosAnswer::OutOfMemory;
  return status.InUse() ? DosAnswer::InUse : DosAnswer::AccessDenied;
}

}  // namespace

// A plain file, not read-only, read by this run as it is now, that the user may write, in a folder
// whose entries the user may change, and whose owner and group the user could give the work file.
DosStatus HostDos::OriginalRefusal(const Place& original, const std::string& host, const EntryStatus& status,
                                   const EntryStatus* receiver) {
  if (status.Kind != EntryKind::File || status.ReadOnly) return DosAnswer::AccessDenied;
  const ReadState* read = Work.AsRead(status.Identity);
  if (!read || !UnchangedSinceRead(*read, status)) return DosAnswer::AccessDenied;
  // By the host's own check: a folder the user may write does not make its files the user's.
  if (const DosStatus allowed = Host->MayWrite(original.Directory, host); !allowed.Ok()) return allowed;
  if (const DosStatus allowed = Host->MayChangeEntries(original.Directory); !allowed.Ok()) return allowed;
  return Host->MayGiveOwners(original.Directory, host, status, receiver);
}

// The checks that Replace makes of the original, for a work file not made; a refusal is seen as
// the replacement's would be.
DosStatus HostDos::CheckReplace(const std::string& originalPath) {
  return Noted(FileUse::Replace, originalPath, [&] {
    Directories.BeginService();
    Place original = Directories.Locate(originalPath);
    if (!original.Status.Ok()) return original.Status;
    const NameTable::Entry* entry = original.Entry();
    if (!entry) return DosAnswer::FileNotFound;
    const std::string host = entry->HostName;
    EntryStatus status;
    if (const DosStatus looked = Host->StatusAt(original.Directory, host, status); !looked.Ok()) return looked;
    return OriginalRefusal(original, host, status, nullptr);
  }());
}

DosStatus HostDos::ReplacePath(const std::string& workPath, const std::string& originalPath) {
  Directories.BeginService();
  const char workDrive = DriveLetterOf(workPath);
  const char originalDrive = DriveLetterOf(originalPath);
  if (workDrive && originalDrive && workDrive != originalDrive) return DosStatus::Failure(DosCode::NotSameDevice);
  Place work = Directories.Locate(workPath);
  if (!work.Status.Ok()) return work.Status;
  Place original = Directories.Locate(originalPath);
  if (!original.Status.Ok()) return original.Status;
  const NameTable::Entry* workEntry = work.Entry();
  const NameTable::Entry* originalEntry = original.Entry();
  if (!workEntry || !originalEntry) return DosAnswer::FileNotFound;
  const std::string workHost = workEntry->HostName;
  const std::string originalHost = originalEntry->HostName;

  EntryStatus workStatus;
  EntryStatus originalStatus;
  if (const DosStatus looked = Host->StatusAt(work.Directory, workHost, workStatus); !looked.Ok()) return looked;
  if (const DosStatus looked = Host->StatusAt(original.Directory, originalHost, originalStatus); !looked.Ok())
    return looked;
  // A work file stored otherwise than its original (plain for an encrypted one, say) would not
  // carry over all that the original was.
  if (workStatus.Kind != EntryKind::File || workStatus.Identity == originalStatus.Identity ||
      Work.WriteFailed(workStatus.Identity) || workStatus.Encrypted != originalStatus.Encrypted)
    return DosAnswer::AccessDenied;
  // Only a work file this run wrote may take the place of a file this run read, in the same directory.
  if (!Work.Holds(workStatus.Identity) || work.Parent->Identity != original.Parent->Identity)
    return DosAnswer::AccessDenied;
  if (const DosStatus refused = OriginalRefusal(original, originalHost, originalStatus, &workStatus); !refused.Ok())
    return refused;
  const ReadState asRead = *Work.AsRead(originalStatus.Identity);

  OwnedHandle workFile(*Host);
  EntryStatus opened;
  DosStatus status = Directories.WithRoom(
      [&] { return Host->OpenFile(work.Directory, workHost, OpenAccess::Read, workFile.Receive(), opened); });
  if (!status.Ok()) return status;
  if (opened.Identity != workStatus.Identity) return DosAnswer::AccessDenied;
  // Only while it is still the work file: never once it stands under the original's name.
  const auto refuse = [&](const DosStatus& answer) {
    Host->GiveBackWorkFile(workFile.Get(), opened);
    return answer;
  };

  // Held until the old file has no name left, so that its last close, which frees its blocks,
  // can be left to the host; and held against every other run, as the work file is, for once
  // exchanged out it stands under the work file's name.
  OwnedHandle originalFile(*Host);
  {
    EntryStatus originalOpened;
    status = Directories.WithRoom([&] {
      return Host->OpenFile(original.Directory, originalHost, OpenAccess::Read, originalFile.Receive(), originalOpened);
    });
    if (status.Ok() && originalOpened.Identity != originalStatus.Identity) return DosAnswer::AccessDenied;
    if (status.Ok()) {
      if (const DosStatus held = Host->HoldReplaced(originalFile.Get()); !held.Ok()) return refuse(held);
    }
    HostAccess access;
    if (status.Ok()) status = Host->ReadAccess(originalFile.Get(), access);
    if (status.Ok()) status = Host->TakeOverAccess(workFile.Get(), access);
    if (!status.Ok()) return refuse(TakeOverFailure(status));
  }
  if (status = Host->StartWriteback(workFile.Get()); !status.Ok()) return refuse(status);

  // The two change places again: refused, the original as it was (or another program's version)
  // back under its name; the work file is given back only once it is under its own name again.
  const auto exchangeBack = [&](const DosStatus& answer) {
    bool exchangeable = true;
    EntryStatus back;
    if (Host->Exchange(work.Directory, workHost, original.Directory, originalHost, exchangeable).Ok() &&
        Host->StatusAt(work.Directory, workHost, back).Ok() && back.Identity == opened.Identity)
      return refuse(answer);
    return answer;
  };

  bool nameStillThere = false;
  bool exchangeable = true;
  status = Host->Exchange(work.Directory, workHost, original.Directory, originalHost, exchangeable);
  if (status.Ok()) {
    // Under the original's name, the work file is held no longer. Then the check after the
    // exchange, on the files held, as late as it can be made, so that a program that writes into
    // the original through a descriptor it held across the exchange is seen: the one exchanged out
    // is the one read, as it was read, and the work file stands under the original's name. What
    // the work file's name gives tells whether the exchange took out the original or another
    // program's save just made.
    Work.Release(opened.Identity);
    EntryStatus underWorkName;
    const DosStatus named = Host->StatusAt(work.Directory, workHost, underWorkName);
    const bool outUnderWorkName = named.Ok() && underWorkName.Identity == originalStatus.Identity;
    // Under the work file's name, the file exchanged out is seen as its descriptor would show it.
    EntryStatus out = underWorkName;
    const bool outAsRead =
        (outUnderWorkName || Host->Status(originalFile.Get(), out).Ok()) && SameContentAsRead(asRead, out);
    EntryStatus inPlace;
    const bool placed = Host->StatusAt(original.Directory, originalHost, inPlace).Ok() &&
                        inPlace.Identity == opened.Identity;
    // The name removed since, or taken by another run's work file: the old content was about to
    // go anyway.
    const bool nameLetGo = !outUnderWorkName &&
                           ((!named.Device && named.Code == DosCode::FileNotFound) ||
                            (named.Ok() && Host->LockedByAnotherRun(work.Directory, workHost)));
    // Another program put a file of its own in place: it is left there.
    if (!placed) return DosAnswer::AccessDenied;
    if (!outAsRead || !(outUnderWorkName || nameLetGo)) {
      // The original written since it was read, or another program's save taken out in its
      // stead: the two change places again while the work file's name gives that file. Otherwise,
      // and should the exchange back fail, the file in place keeps the access it has taken over.
      if (named.Ok() && underWorkName.Kind == EntryKind::File && !nameLetGo)
        return exchangeBack(DosAnswer::AccessDenied);
      return DosAnswer::AccessDenied;
    }
    if (outUnderWorkName) {
      nameStillThere = !Host->Remove(work.Directory, workHost).Ok();
    } else {
      nameStillThere = named.Ok();
    }
    // Without a name left, its blocks are freed by its last close.
    if (!(outUnderWorkName && nameStillThere)) Host->CloseReplaced(originalFile.Release());
  } else if (!exchangeable) {
    // Without an exchange, the original is looked at once more just before the rename over it.
    EntryStatus last;
    status = Host->StatusAt(original.Directory, originalHost, last);
    if (status.Ok() && !SameContentAsRead(asRead, last)) status = DosAnswer::AccessDenied;
    // A host may refuse to rename over a file that is still open (Windows does), so the original
    // is given back first, and the rename frees its blocks.
    originalFile.Reset();
    if (status.Ok()) status = Host->RenameOver(work.Directory, workHost, original.Directory, originalHost);
    if (!status.Ok()) return refuse(status);
  } else {
    return refuse(status);
  }
  Work.Release(opened.Identity);
  Work.ForgetRead(originalStatus.Identity);
  // The old file left under the work file's name, should its removal fail, is only a copy.
  if (!nameStillThere) work.Parent->Names.Remove(workHost);
  Directories.NoteOwnChange(*work.Parent, work.Directory);
  if (original.Parent != work.Parent) Directories.NoteOwnChange(*original.Parent, original.Directory);
  return DosAnswer::Ok;
}

}  // namespace orvandl
