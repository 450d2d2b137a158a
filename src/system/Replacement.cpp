// Where a replacement decides: every check first; then the work file takes exactly the
// original's access, its bytes are sent on their way to the disk, and it changes places with the
// original in one step. What was exchanged out must still be the file that was read, as it was
// read: otherwise another program saved or appended to it in the meantime, the two change places
// again and the replacement is refused, its version under the original's name. Only then is the
// old file removed, so that a kill at any point leaves the original's name holding the old or the
// new content.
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
  if (workStatus.Kind != EntryKind::File || originalStatus.Kind != EntryKind::File || originalStatus.ReadOnly ||
      workStatus.Identity == originalStatus.Identity || Work.WriteFailed(workStatus.Identity) ||
      workStatus.Encrypted != originalStatus.Encrypted)
    return DosAnswer::AccessDenied;
  // Only a work file this run wrote may take the place of a file this run read, as it was read,
  // in the same directory.
  const ReadState* read = Work.AsRead(originalStatus.Identity);
  if (!Work.Holds(workStatus.Identity) || work.Parent->Identity != original.Parent->Identity || !read ||
      !UnchangedSinceRead(*read, originalStatus))
    return DosAnswer::AccessDenied;
  const ReadState asRead = *read;
  // Only a file the user may write, by the host's own check: a folder the user may write does not
  // make its files the user's.
  if (const DosStatus allowed = Host->MayWrite(original.Directory, originalHost); !allowed.Ok()) return allowed;

  OwnedHandle workFile(*Host);
  EntryStatus opened;
  DosStatus status = Directories.WithRoom(
      [&] { return Host->OpenFile(work.Directory, workHost, OpenAccess::Read, workFile.Receive(), opened); });
  if (!status.Ok()) return status;
  if (opened.Identity != workStatus.Identity) return DosAnswer::AccessDenied;
  const auto refuse = [&](const DosStatus& answer) {
    Host->GiveBackWorkFile(workFile.Get(), opened);
    return answer;
  };

  // Held until the old file has no name left, so that its last close, which frees its blocks,
  // can be left to the host.
  OwnedHandle originalFile(*Host);
  {
    EntryStatus originalOpened;
    status = Directories.WithRoom([&] {
      return Host->OpenFile(original.Directory, originalHost, OpenAccess::Read, originalFile.Receive(), originalOpened);
    });
    if (status.Ok() && originalOpened.Identity != originalStatus.Identity) return DosAnswer::AccessDenied;
    HostAccess access;
    if (status.Ok()) status = Host->ReadAccess(originalFile.Get(), access);
    if (status.Ok()) status = Host->TakeOverAccess(workFile.Get(), access);
    if (!status.Ok()) return refuse(TakeOverFailure(status));
  }
  if (status = Host->StartWriteback(workFile.Get()); !status.Ok()) return refuse(status);

  bool oldStillThere = false;
  bool exchangeable = true;
  status = Host->Exchange(work.Directory, workHost, original.Directory, originalHost, exchangeable);
  if (status.Ok()) {
    EntryStatus exchanged;
    if (!Host->StatusAt(work.Directory, workHost, exchanged).Ok() || !SameContentAsRead(asRead, exchanged)) {
      // Should this fail too, the other program's version is the work file's now: nothing is lost.
      Host->Exchange(work.Directory, workHost, original.Directory, originalHost, exchangeable);
      return refuse(DosAnswer::AccessDenied);
    }
    oldStillThere = !Host->Remove(work.Directory, workHost).Ok();
    if (!oldStillThere) Host->CloseReplaced(originalFile.Release());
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
  if (!oldStillThere) work.Parent->Names.Remove(workHost);
  Directories.NoteOwnChange(*work.Parent, work.Directory);
  if (original.Parent != work.Parent) Directories.NoteOwnChange(*original.Parent, original.Directory);
  return DosAnswer::Ok;
}

}  // namespace orvandl
