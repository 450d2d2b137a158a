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

// What a failed takeover answers: the replacement is refused, unless memory ran out; an original
// that another program holds open is in use.
DosStatus TakeOverFailure(const DosStatus& status) {
  if (status.Code == DosCode::InsufficientMemory && !status.Device) return DosAnswer::OutOfMemory;
  return status.InUse() ? DosAnswer::InUse : DosAnswer::AccessDenied;
}

}  // namespace

// A plain file, not read-only, read by this run as it is now, that the user may write, in a folder
// whose entries the user may change, and whose owner and group the user could give the work file.
DosStatus HostDos::OriginalRefusal(const LocatedName& original, const std::string& host, const EntryStatus& status,
                                   const EntryStatus* receiver) {
  if (status.Kind != EntryKind::File || status.ReadOnly) return DosAnswer::AccessDenied;
  const ReadState* read = FileRecords.ReadStateOf(status.Identity);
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
    LocatedName original;
    std::string host;
    EntryStatus status;
    if (const DosStatus found = LocateFile(originalPath, original, host, status); !found.Ok()) return found;
    return OriginalRefusal(original, host, status, nullptr);
  }());
}

// What a replacement works on: both sides as located and looked at once the checks pass, the
// original as it was read, and from the takeover on both files held.
struct HostDos::Replacement {
  explicit Replacement(HostPrimitives& host) : WorkFile(host), OriginalFile(host) {}

  LocatedName WorkName;
  LocatedName OriginalName;
  std::string WorkHost;
  std::string OriginalHost;
  EntryStatus WorkStatus;
  EntryStatus OriginalStatus;
  ReadState OriginalAsRead;
  // The work file as opened for the takeover; it is given back while it is still the work file.
  EntryStatus WorkOpened;
  // Declared first, so that it is closed last, after the original.
  OwnedHandle WorkFile;
  // Held until the old file has no name left, so that its last close, which frees its blocks,
  // can be left to the host; and held against every other run, as the work file is, for once
  // exchanged out it stands under the work file's name.
  OwnedHandle OriginalFile;
};

DosStatus HostDos::ReplacePath(const std::string& workPath, const std::string& originalPath) {
  Directories.BeginService();
  Replacement replacement(*Host);
  if (const DosStatus refused = ReplacementRefusal(workPath, originalPath, replacement); !refused.Ok()) return refused;
  if (const DosStatus refused = TakeOverOriginalsAccess(replacement); !refused.Ok()) return refused;
  bool nameStillThere = false;
  if (const DosStatus refused = SwapIn(replacement, nameStillThere); !refused.Ok()) return refused;
  FileRecords.Release(replacement.WorkOpened.Identity);
  FileRecords.ForgetRead(replacement.OriginalStatus.Identity);
  // The old file left under the work file's name, should its removal fail, is only a copy.
  LocatedName& work = replacement.WorkName;
  if (!nameStillThere) work.Parent->Names.Remove(replacement.WorkHost);
  Directories.NoteOwnChange(*work.Parent, work.Directory);
  if (replacement.OriginalName.Parent != work.Parent)
    Directories.NoteOwnChange(*replacement.OriginalName.Parent, replacement.OriginalName.Directory);
  return DosAnswer::Ok;
}

// Every check before anything is changed: both on the same drive, both there, the work file one
// that this run wrote in full for this original, in its folder, and the original as OriginalRefusal wants it.
DosStatus HostDos::ReplacementRefusal(const std::string& workPath, const std::string& originalPath,
                                      Replacement& replacement) {
  if (StartsWithDrive(workPath) && StartsWithDrive(originalPath) &&
      DriveOfLetter(workPath[0]) != DriveOfLetter(originalPath[0]))
    return DosStatus::Failure(DosCode::NotSameDevice);
  LocatedName& work = replacement.WorkName;
  LocatedName& original = replacement.OriginalName;
  work = Directories.Locate(workPath);
  if (!work.Status.Ok()) return work.Status;
  original = Directories.Locate(originalPath);
  if (!original.Status.Ok()) return original.Status;
  const NameTable::Entry* workEntry = work.Entry();
  const NameTable::Entry* originalEntry = original.Entry();
  if (!workEntry || !originalEntry) return DosAnswer::FileNotFound;
  replacement.WorkHost = workEntry->HostName;
  replacement.OriginalHost = originalEntry->HostName;

  EntryStatus& workStatus = replacement.WorkStatus;
  EntryStatus& originalStatus = replacement.OriginalStatus;
  if (const DosStatus looked = Host->StatusAt(work.Directory, replacement.WorkHost, workStatus); !looked.Ok())
    return looked;
  if (const DosStatus looked = Host->StatusAt(original.Directory, replacement.OriginalHost, originalStatus);
      !looked.Ok())
    return looked;
  // A work file stored otherwise than its original (plain for an encrypted one, say) would not
  // carry over all that the original was.
  if (workStatus.Kind != EntryKind::File || workStatus.Identity == originalStatus.Identity ||
      FileRecords.WriteFailed(workStatus.Identity) || workStatus.Encrypted != originalStatus.Encrypted)
    return DosAnswer::AccessDenied;
  // Only a work file this run wrote may take the place of a file this run read, in the same directory.
  if (!FileRecords.Holds(workStatus.Identity) || work.Parent->Identity != original.Parent->Identity)
    return DosAnswer::AccessDenied;
  if (const DosStatus refused = OriginalRefusal(original, replacement.OriginalHost, originalStatus, &workStatus);
      !refused.Ok())
    return refused;
  replacement.OriginalAsRead = *FileRecords.ReadStateOf(originalStatus.Identity);
  return DosAnswer::Ok;
}

// The work file takes over exactly the original's access, both files held, and its bytes are sent
// on their way to the disk.
DosStatus HostDos::TakeOverOriginalsAccess(Replacement& replacement) {
  DosStatus status = Directories.WithRoom([&] {
    return Host->OpenFile(replacement.WorkName.Directory, replacement.WorkHost, OpenAccess::Read,
                          replacement.WorkFile.Receive(), replacement.WorkOpened);
  });
  if (!status.Ok()) return status;
  if (replacement.WorkOpened.Identity != replacement.WorkStatus.Identity) return DosAnswer::AccessDenied;

  EntryStatus originalOpened;
  status = Directories.WithRoom([&] {
    return Host->OpenFile(replacement.OriginalName.Directory, replacement.OriginalHost, OpenAccess::Read,
                          replacement.OriginalFile.Receive(), originalOpened);
  });
  if (status.Ok() && originalOpened.Identity != replacement.OriginalStatus.Identity) return DosAnswer::AccessDenied;
  if (status.Ok()) {
    if (const DosStatus held = Host->HoldReplaced(replacement.OriginalFile.Get()); !held.Ok())
      return GiveBackWorkFile(replacement, held);
  }
  HostAccess access;
  if (status.Ok()) status = Host->ReadAccess(replacement.OriginalFile.Get(), access);
  if (status.Ok()) status = Host->TakeOverAccess(replacement.WorkFile.Get(), access);
  if (!status.Ok()) return GiveBackWorkFile(replacement, TakeOverFailure(status));
  if (status = Host->StartWriteback(replacement.WorkFile.Get()); !status.Ok())
    return GiveBackWorkFile(replacement, status);
  return DosAnswer::Ok;
}

// Only while it is still the work file: never once it stands under the original's name.
DosStatus HostDos::GiveBackWorkFile(Replacement& replacement, const DosStatus& answer) {
  Host->GiveBackWorkFile(replacement.WorkFile.Get(), replacement.WorkOpened);
  return answer;
}

// The two change places in one step where the host can exchange them; otherwise the work file is
// renamed over the original.
DosStatus HostDos::SwapIn(Replacement& replacement, bool& nameStillThere) {
  bool exchangeable = true;
  const DosStatus exchanged =
      Host->Exchange(replacement.WorkName.Directory, replacement.WorkHost, replacement.OriginalName.Directory,
                     replacement.OriginalHost, exchangeable);
  if (exchanged.Ok()) return CheckExchangedOut(replacement, nameStillThere);
  if (exchangeable) return GiveBackWorkFile(replacement, exchanged);

  // Without an exchange, the original is looked at once more just before the rename over it.
  EntryStatus last;
  DosStatus status = Host->StatusAt(replacement.OriginalName.Directory, replacement.OriginalHost, last);
  if (status.Ok() && !SameContentAsRead(replacement.OriginalAsRead, last)) status = DosAnswer::AccessDenied;
  // A host may refuse to rename over a file that is still open (Windows does), so the original
  // is given back first, and the rename frees its blocks.
  replacement.OriginalFile.Reset();
  if (status.Ok())
    status = Host->RenameOver(replacement.WorkName.Directory, replacement.WorkHost, replacement.OriginalName.Directory,
                              replacement.OriginalHost);
  if (!status.Ok()) return GiveBackWorkFile(replacement, status);
  return DosAnswer::Ok;
}

// Under the original's name, the work file is held no longer. Then the check after the exchange,
// on the files held, as late as it can be made, so that a program that writes into the original
// through a descriptor it held across the exchange is seen: the one exchanged out is the one read,
// as it was read, and the work file stands under the original's name. What the work file's name
// gives tells whether the exchange took out the original or another program's save just made.
DosStatus HostDos::CheckExchangedOut(Replacement& replacement, bool& nameStillThere) {
  const LocatedName& work = replacement.WorkName;
  FileRecords.Release(replacement.WorkOpened.Identity);
  EntryStatus underWorkName;
  const DosStatus named = Host->StatusAt(work.Directory, replacement.WorkHost, underWorkName);
  const bool outUnderWorkName = named.Ok() && underWorkName.Identity == replacement.OriginalStatus.Identity;
  // Under the work file's name, the file exchanged out is seen as its descriptor would show it.
  EntryStatus out = underWorkName;
  const bool outAsRead = (outUnderWorkName || Host->Status(replacement.OriginalFile.Get(), out).Ok()) &&
                         SameContentAsRead(replacement.OriginalAsRead, out);
  EntryStatus inPlace;
  const bool placed = Host->StatusAt(replacement.OriginalName.Directory, replacement.OriginalHost, inPlace).Ok() &&
                      inPlace.Identity == replacement.WorkOpened.Identity;
  // The name removed since, or taken by another run's work file: the old content was about to
  // go anyway.
  const bool nameLetGo = !outUnderWorkName &&
                         ((!named.Device && named.Code == DosCode::FileNotFound) ||
                          (named.Ok() && Host->LockedByAnotherRun(work.Directory, replacement.WorkHost)));
  // Another program put a file of its own in place: it is left there.
  if (!placed) return DosAnswer::AccessDenied;
  if (!outAsRead || !(outUnderWorkName || nameLetGo)) {
    // The original written since it was read, or another program's save taken out in its
    // stead: the two change places again while the work file's name gives that file. Otherwise,
    // and should the exchange back fail, the file in place keeps the access it has taken over.
    if (named.Ok() && underWorkName.Kind == EntryKind::File && !nameLetGo) return ExchangeBack(replacement);
    return DosAnswer::AccessDenied;
  }
  if (outUnderWorkName) {
    nameStillThere = !Host->Remove(work.Directory, replacement.WorkHost).Ok();
  } else {
    nameStillThere = named.Ok();
  }
  // Without a name left, its blocks are freed by its last close.
  if (!(outUnderWorkName && nameStillThere)) Host->CloseReplaced(replacement.OriginalFile.Release());
  return DosAnswer::Ok;
}

// The two change places again: refused, the original as it was (or another program's version)
// back under its name; the work file is given back only once it is under its own name again.
DosStatus HostDos::ExchangeBack(Replacement& replacement) {
  bool exchangeable = true;
  EntryStatus back;
  if (Host->Exchange(replacement.WorkName.Directory, replacement.WorkHost, replacement.OriginalName.Directory,
                     replacement.OriginalHost, exchangeable)
          .Ok() &&
      Host->StatusAt(replacement.WorkName.Directory, replacement.WorkHost, back).Ok() &&
      back.Identity == replacement.WorkOpened.Identity)
    return GiveBackWorkFile(replacement, DosAnswer::AccessDenied);
  return DosAnswer::AccessDenied;
}

}  // namespace orvandl
