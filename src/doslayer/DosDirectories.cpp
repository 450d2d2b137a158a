// Each DOS directory is resolved once, then held: its host directory can be swapped for a link
// between two services, and the run still acts only where it resolved.
#include "DosDirectories.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace orvandl {
namespace {

// Directory handles held between services, beyond those the current service uses: enough for a
// run's few folders, few enough to leave the open-file limit to the channels.
constexpr std::size_t HeldLimit = 8;

// A directory that cannot be reached or read leads nowhere; only device failures, the lack of
// handles and of memory are told apart.
DosStatus DirectoryFailure(const DosStatus& status) {
  if (status.Device || status.Code == DosCode::TooManyOpenFiles || status.Code == DosCode::InsufficientMemory)
    return status;
  return DosAnswer::PathNotFound;
}

// Adds the components of text; "." vanishes, ".." takes the one before it away (never above the root).
void AddComponents(std::string_view text, std::vector<std::string>& components) {
  for (const std::string_view component : PathComponents(text)) {
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (component != ".") {
      components.emplace_back(component);
    }
  }
}

// The drive a qualified path names (0 is A:), the current one when it names none, or -1 for a
// letter that is no drive's.
int DriveOf(std::string_view path, std::uint8_t currentDrive) {
  if (path.size() < 2 || path[1] != ':') return currentDrive;
  const char letter = UpperAtoZ(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

}  // namespace

std::vector<std::string> DosDirectory::HostComponents() const {
  std::vector<std::string> components;
  for (const DosDirectory* at = this; at->Parent; at = at->Parent) components.push_back(at->HostName);
  std::reverse(components.begin(), components.end());
  return components;
}

DirectoryTree::DirectoryTree(HostPrimitives& host) : Host(host) {}

DirectoryTree::~DirectoryTree() {
  for (DosDirectory* directory : Held) Host.Close(directory->Handle);
}

// --- Held directories ---

bool DirectoryTree::Readable(const DosDirectory& directory, HostHandle handle) const {
  return handle.Valid() && handle == directory.Handle && directory.Listable;
}

bool DirectoryTree::ReleaseHeld() {
  bool released = false;
  std::erase_if(Held, [&](DosDirectory* directory) {
    if (directory->LastUse == Service) return false;
    Host.Close(std::exchange(directory->Handle, HostHandle{}));
    released = true;
    return true;
  });
  return released;
}

void DirectoryTree::Hold(DosDirectory& directory, HostHandle handle, bool listable) {
  if (directory.Handle.Valid()) Host.Close(directory.Handle);
  directory.Handle = handle;
  directory.Listable = listable;
  directory.LastUse = Service;
  Held.push_back(&directory);
  if (Held.size() <= HeldLimit) return;
  const auto oldest = std::min_element(Held.begin(), Held.end(),
                                       [](const DosDirectory* left, const DosDirectory* right) {
                                         return left->LastUse < right->LastUse;
                                       });
  if ((*oldest)->LastUse == Service) return;
  Host.Close(std::exchange((*oldest)->Handle, HostHandle{}));
  Held.erase(oldest);
}

void DirectoryTree::LetGo(DosDirectory& directory) {
  if (directory.Handle.Valid()) Host.Close(std::exchange(directory.Handle, HostHandle{}));
  std::erase(Held, &directory);
}

// A root is opened once as the first directory of its drive; its identity is then fixed as any other's.
DosStatus DirectoryTree::ReachRoot(std::uint8_t drive, HostHandle& handle) {
  std::unique_ptr<DosDirectory>& root = Roots[drive];
  if (!root) {
    root = std::make_unique<DosDirectory>();
    root->Drive = drive;
  }
  if (root->Identity == FileIdentity{}) {
    bool listable = false;
    OwnedHandle opened(Host);
    EntryStatus status;
    DosStatus reached = WithRoom([&] { return Host.OpenDirectoryPath(drive, {}, opened.Receive(), listable); });
    if (reached.Ok()) reached = Host.Status(opened.Get(), status);
    if (!reached.Ok()) return DirectoryFailure(reached);
    root->Identity = status.Identity;
    Hold(*root, opened.Release(), listable);
  }
  return HandleOf(*root, handle);
}

// Only a held handle given out is in use by the service: the working directory's, when the
// process's own served instead, may still be let go for room.
DosStatus DirectoryTree::HandleOf(DosDirectory& directory, HostHandle& handle, DirectoryLook look) {
  EntryStatus status;
  if (&directory == Working[directory.Drive].Directory &&
      (look == DirectoryLook::Anyway || !directory.Handle.Valid())) {
    const HostHandle here = Host.WorkingDirectoryHandle(directory.Drive);
    if (here.Valid() && LookAt(directory, here, status).Ok() && status.Identity == directory.Identity) {
      handle = here;
      return DosAnswer::Ok;
    }
  }
  directory.LastUse = Service;
  if (directory.Handle.Valid()) {
    handle = directory.Handle;
    return DosAnswer::Ok;
  }
  const std::vector<std::string> components = directory.HostComponents();
  bool listable = false;
  OwnedHandle opened(Host);
  DosStatus reached =
      WithRoom([&] { return Host.OpenDirectoryPath(directory.Drive, components, opened.Receive(), listable); });
  if (reached.Ok()) reached = Host.Status(opened.Get(), status);
  if (!reached.Ok()) return DirectoryFailure(reached);
  // Its path now leads to another directory (swapped for a link, say): nothing is done there.
  if (status.Identity != directory.Identity) return DosAnswer::PathNotFound;
  NoteLook(directory, status);
  handle = opened.Get();
  Hold(directory, opened.Release(), listable);
  return DosAnswer::Ok;
}

// --- The working directories ---

DosStatus DirectoryTree::CurrentDirectory(std::uint8_t drive, std::string& path) {
  if (drive >= Roots.size() || !Host.DriveExists(drive)) return DosAnswer::InvalidDrive;
  const HostHandle here = Host.WorkingDirectoryHandle(drive);
  WorkingPlace& working = Working[drive];
  EntryStatus status;
  const bool looked = here.Valid() && (working.Known ? LookAt(*working.Directory, here, status)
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
  WorkingPlace& working = Working[drive];
  working.Known = false;
  std::vector<std::string> physical;
  if (!Host.WorkingDirectory(drive, physical).Ok()) return DosAnswer::InvalidDrive;

  HostHandle atHandle;
  if (!ReachRoot(drive, atHandle).Ok()) return DosAnswer::InvalidDrive;
  DosDirectory* root = Roots[drive].get();
  DosDirectory* at = root;
  bool atListable = Readable(*root, atHandle);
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
    DosStatus opened = WithRoom([&] { return Host.OpenDirectory(atHandle, component, next, listable); });
    if (opened.Code == DosCode::TooManyOpenFiles && !opened.Device) {
      // No second handle: the level is let go and the next one opened by its path; its parent
      // must then be the level it was looked for in.
      walking.Reset();
      if (at == root) LetGo(*root);
      const std::vector<std::string> upToHere(physical.begin(), physical.begin() + static_cast<long>(index) + 1);
      opened = Host.OpenDirectoryPath(drive, upToHere, next, listable);
      FileIdentity parent;
      if (opened.Ok() && (!Host.ParentIdentity(next, parent).Ok() || parent != at->Identity)) {
        Host.Close(next);
        return DosAnswer::InvalidDrive;
      }
    }
    if (!opened.Ok()) return DosAnswer::InvalidDrive;
    walking.Reset(next);
    EntryStatus status;
    if (!Host.Status(next, status).Ok()) return DosAnswer::InvalidDrive;

    std::unique_ptr<DosDirectory>& child = at->Children[name];
    if (!child) {
      child = std::make_unique<DosDirectory>();
      child->Drive = drive;
      child->Parent = at;
      child->HostName = component;
      child->Identity = status.Identity;
    }
    // A name resolved earlier in the run keeps its directory: where that is another one now, the
    // working directory has no DOS form in this run.
    if (child->Identity != status.Identity) return DosAnswer::InvalidDrive;
    at = child.get();
    atHandle = next;
    atListable = listable;
    if (!dos.empty()) dos += '\\';
    dos += name;
  }
  if (at->Identity != here) return DosAnswer::InvalidDrive;
  // Held like any directory resolved, so that a path through it needs no look at where the
  // process stands.
  if (walking.Get().Valid() && !at->Handle.Valid()) Hold(*at, walking.Release(), atListable);
  working.Directory = at;
  working.DosForm = std::move(dos);
  working.Known = true;
  return DosAnswer::Ok;
}

// --- Paths and name tables ---

Place DirectoryTree::Locate(const std::string& dosPath, Listing listing) {
  Place place;
  std::string_view rest(dosPath);
  if (rest.size() >= 2 && IsPathSeparator(rest[0]) && IsPathSeparator(rest[1])) {
    place.Status = DosAnswer::PathNotFound;
    return place;
  }
  const int drive = DriveOf(rest, Host.CurrentDrive());
  if (drive < 0 || !Host.DriveExists(static_cast<std::uint8_t>(drive))) {
    place.Status = DosAnswer::PathNotFound;
    return place;
  }
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  std::vector<std::string> components;
  if (rest.empty() || !IsPathSeparator(rest[0])) {
    std::string working;
    if (!CurrentDirectory(static_cast<std::uint8_t>(drive), working).Ok()) {
      place.Status = DosAnswer::PathNotFound;
      return place;
    }
    AddComponents(working, components);
  }
  std::size_t lastSeparator = rest.size();
  while (lastSeparator > 0 && !IsPathSeparator(rest[lastSeparator - 1])) --lastSeparator;
  std::string_view name = rest.substr(lastSeparator);
  AddComponents(rest.substr(0, lastSeparator), components);
  if (name == "." || name == "..") {
    AddComponents(name, components);
    name = {};
  }
  place.Name = UpperAtoZ(name);

  place.Status = ResolveDirectory(static_cast<std::uint8_t>(drive), components, place.Parent);
  if (!place.Status.Ok()) return place;
  place.Status = HandleOf(*place.Parent, place.Directory,
                          listing == Listing::UpToDate ? DirectoryLook::Anyway : DirectoryLook::NotNeeded);
  if (place.Status.Ok() && listing == Listing::UpToDate) place.Status = BringUpToDate(place);
  return place;
}

DosStatus DirectoryTree::FindEntry(Place& place, std::string_view name, const NameTable::Entry*& entry) {
  entry = place.Parent->Names.Find(name);
  if (entry) return DosAnswer::Ok;
  const DosStatus current = BringUpToDate(place);
  if (current.Ok()) entry = place.Parent->Names.Find(name);
  return current;
}

DosStatus DirectoryTree::BringUpToDate(Place& place) {
  return CurrentNames(*place.Parent, place.Directory, Readable(*place.Parent, place.Directory));
}

bool DirectoryTree::ListingCurrent(DosDirectory& directory, HostHandle handle) {
  if (!directory.Listed || directory.ListedTooSoon) return false;
  EntryStatus status;
  return LookAt(directory, handle, status).Ok() && status.Identity == directory.Identity &&
         status.Modified == directory.Modified;
}

DosStatus DirectoryTree::ResolveDirectory(std::uint8_t drive, const std::vector<std::string>& components,
                                          DosDirectory*& directory) {
  if (!Roots[drive] || Roots[drive]->Identity == FileIdentity{}) {
    HostHandle handle;
    if (const DosStatus status = ReachRoot(drive, handle); !status.Ok()) return status;
  }
  DosDirectory* at = Roots[drive].get();
  for (const std::string& component : components) {
    const std::string key = UpperAtoZ(component);
    std::unique_ptr<DosDirectory>& child = at->Children[key];
    if (child) {
      at = child.get();
      continue;
    }
    // Resolved for the first time: looked up in its parent's table, opened relative to the parent.
    HostHandle handle;
    DosStatus status = HandleOf(*at, handle);
    if (status.Ok()) status = CurrentNames(*at, handle, Readable(*at, handle));
    const NameTable::Entry* entry = status.Ok() ? at->Names.Find(component) : nullptr;
    if (status.Ok() && !entry) status = DosAnswer::PathNotFound;
    bool listable = false;
    OwnedHandle opened(Host);
    if (status.Ok()) {
      EntryStatus found;
      status = WithRoom([&] { return Host.OpenDirectory(handle, entry->HostName, opened.Receive(), listable); });
      if (status.Ok()) status = Host.Status(opened.Get(), found);
      if (!status.Ok()) {
        status = DirectoryFailure(status);
      } else {
        child = std::make_unique<DosDirectory>();
        child->Drive = drive;
        child->Parent = at;
        child->HostName = entry->HostName;
        child->Identity = found.Identity;
      }
    }
    if (!status.Ok()) {
      at->Children.erase(key);
      return status;
    }
    Hold(*child, opened.Release(), listable);
    at = child.get();
  }
  directory = at;
  return DosAnswer::Ok;
}

// True when a directory's time is so recent that a further change in the same tick of the host's
// file clock (a few milliseconds, coarser than the times it records) would not change it.
bool DirectoryTree::ChangedWithinClockGrain(const HostTime& modified) {
  constexpr long long GrainNanoseconds = 50'000'000;
  const HostTime now = Host.Now();
  const long long age = (static_cast<long long>(now.Seconds) - modified.Seconds) * 1'000'000'000LL +
                        (now.Nanoseconds - modified.Nanoseconds);
  return age < GrainNanoseconds;
}

// The table is read again only when the directory has changed since the program's last look or
// own change. A listing needs no handle beyond the directory's own, where that one may be read.
DosStatus DirectoryTree::CurrentNames(DosDirectory& directory, HostHandle handle, bool readable) {
  EntryStatus status;
  if (const DosStatus looked = LookAt(directory, handle, status); !looked.Ok()) return DirectoryFailure(looked);
  if (status.Identity != directory.Identity) return DosAnswer::PathNotFound;
  if (directory.Listed && !directory.ListedTooSoon && directory.Modified == status.Modified) return DosAnswer::Ok;
  const bool tooSoon = ChangedWithinClockGrain(status.Modified);

  std::vector<HostEntry> listing;
  DosStatus listed = WithRoom([&] { return Host.ListDirectory(handle, readable, listing); });
  if (listed.Ok()) {
    try {
      directory.Names.Refresh(std::move(listing));
    } catch (const std::bad_alloc&) {
      listed = DosAnswer::OutOfMemory;
    }
  }
  if (!listed.Ok()) return DirectoryFailure(listed);
  directory.Listed = true;
  directory.ListedTooSoon = tooSoon;
  directory.Modified = status.Modified;
  return DosAnswer::Ok;
}

DosStatus DirectoryTree::LookAt(DosDirectory& directory, HostHandle handle, EntryStatus& status) {
  if (directory.LookedInService == Service) {
    status = directory.Looked;
    return DosAnswer::Ok;
  }
  const DosStatus looked = Host.Status(handle, status);
  if (looked.Ok()) NoteLook(directory, status);
  return looked;
}

void DirectoryTree::NoteLook(DosDirectory& directory, const EntryStatus& status) {
  if (status.Identity != directory.Identity) return;
  directory.Looked = status;
  directory.LookedInService = Service;
}

void DirectoryTree::NoteOwnChange(DosDirectory& directory, HostHandle handle) {
  EntryStatus status;
  directory.LookedInService = 0;
  if (!Host.Status(handle, status).Ok()) {
    directory.Listed = false;
    return;
  }
  NoteLook(directory, status);
  directory.Modified = status.Modified;
  // The table now holds what the program itself made, as any own change does.
  directory.ListedTooSoon = false;
}

}  // namespace orvandl
