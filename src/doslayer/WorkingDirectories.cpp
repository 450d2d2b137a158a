// Where the process stands on each drive, in DOS form: learned by walking down the host's path
// once, and learned again only when the process is elsewhere.
#include "DosDirectories.h"

namespace orvandl {

DosStatus DirectoryTree::CurrentDirectory(std::uint8_t drive, std::string& path) {
  if (drive >= Roots.size() || !Host.DriveExists(drive)) return DosAnswer::InvalidDrive;
  const HostHandle here = Host.WorkingDirectoryHandle(drive);
  KnownWorkingDirectory& working = WorkingDirectories[drive];
  EntryStatus status;
  const bool looked = here.Valid() && (working.Known ? StatusOncePerService(*working.Directory, here, status)
                                                     : Host.Status(here, status)).Ok();
  if (!looked || status.Links == 0) return DosAnswer::InvalidDrive;
  if (!working.Known || working.Identity != status.Identity) {
    working.Identity = status.Identity;
    if (!LearnWorkingDirectory(drive, status.Identity).Ok()) return DosAnswer::InvalidDrive;
  }
  path = working.DosForm;
  return DosAnswer::Ok;
}

// One pass down the physical path: each component takes its name in its parent's table and
// becomes a directory of the run, so that paths through the working directory resolve even where
// a parent cannot be listed. At most two handles at a time, one when no more are to be had.
DosStatus DirectoryTree::LearnWorkingDirectory(std::uint8_t drive, FileIdentity here) {
  KnownWorkingDirectory& working = WorkingDirectories[drive];
  working.Known = false;
  std::vector<std::string> physical;
  if (!Host.WorkingDirectory(drive, physical).Ok()) return DosAnswer::InvalidDrive;

  HostHandle atHandle;
  if (!ReachRoot(drive, atHandle).Ok()) return DosAnswer::InvalidDrive;
  DosDirectory* at = Roots[drive].get();
  bool atListable = at->ReadableThrough(atHandle);
  // The handle of the level being walked when it is not the root's held one.
  OwnedHandle walking(Host);
  std::string dos;
  for (std::size_t index = 0; index < physical.size(); ++index) {
    const std::string& component = physical[index];
    std::string name;
    if (CurrentNames(*at, atHandle, atListable).Ok())
      if (const ShortName* known = at->Names.DosNameOf(component)) name = known->View();
    if (name.empty()) name = StandaloneDosName(component);

    bool listable = false;
    HostHandle next;
    if (!OpenNextLevel(drive, physical, index, *at, atHandle, walking, next, listable).Ok())
      return DosAnswer::InvalidDrive;
    walking.Reset(next);
    EntryStatus status;
    if (!Host.Status(next, status).Ok()) return DosAnswer::InvalidDrive;
    const auto known = at->Children.find(name);
    DosDirectory& child = known != at->Children.end() ? *known->second : at->AddChild(name, component, status.Identity);
    // A name resolved earlier in the run keeps its directory: where that is another one now, the
    // working directory has no DOS form in this run.
    if (child.Identity != status.Identity) return DosAnswer::InvalidDrive;
    at = &child;
    atHandle = next;
    atListable = listable;
    if (!dos.empty()) dos += '\\';
    dos += name;
  }
  if (at->Identity != here) return DosAnswer::InvalidDrive;
  // Held like any directory resolved, so that a path through it needs no look at where the
  // process stands.
  if (walking.Get().Valid() && !at->Handle.Valid()) Held.Hold(*at, walking.Release(), atListable, Service);
  working.Directory = at;
  working.DosForm = std::move(dos);
  working.Known = true;
  return DosAnswer::Ok;
}

// The level below at, relative to its handle. With no second handle to be had, the level is let
// go and the next one opened by its path; its parent must then be the level it was looked for in.
DosStatus DirectoryTree::OpenNextLevel(std::uint8_t drive, const std::vector<std::string>& physical, std::size_t index,
                                       const DosDirectory& at, HostHandle atHandle, OwnedHandle& walking,
                                       HostHandle& next, bool& listable) {
  DosStatus opened = WithRoom([&] { return Host.OpenDirectory(atHandle, physical[index], next, listable); });
  if (opened.Code != DosCode::TooManyOpenFiles || opened.Device) return opened;
  walking.Reset();
  if (&at == Roots[drive].get()) Held.LetGo(*Roots[drive]);
  const std::vector<std::string> upToHere(physical.begin(), physical.begin() + static_cast<long>(index) + 1);
  opened = Host.OpenDirectoryPath(drive, upToHere, next, listable);
  FileIdentity parent;
  if (opened.Ok() && (!Host.ParentIdentity(next, parent).Ok() || parent != at.Identity)) {
    Host.Close(next);
    return DosAnswer::InvalidDrive;
  }
  return opened;
}

}  // namespace orvandl
