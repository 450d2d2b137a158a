// Each DOS directory is resolved once, then held: its host directory can be swapped for a link
// between two services, and the run still acts only where it resolved.
#include "DosDirectories.h"

#include <algorithm>
#include <string_view>

namespace orvandl {
namespace {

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

}  // namespace

std::vector<std::string> DosDirectory::HostComponents() const {
  std::vector<std::string> components;
  for (const DosDirectory* at = this; at->Parent; at = at->Parent) components.push_back(at->HostName);
  std::reverse(components.begin(), components.end());
  return components;
}

DosDirectory& DosDirectory::AddChild(const std::string& dosName, const std::string& hostName, FileIdentity identity) {
  std::unique_ptr<DosDirectory>& child = Children[dosName];
  child = std::make_unique<DosDirectory>();
  child->Drive = Drive;
  child->Parent = this;
  child->HostName = hostName;
  child->Identity = identity;
  return *child;
}

DirectoryTree::DirectoryTree(HostPrimitives& host) : Host(host), Held(host) {}

DosStatus DirectoryTree::DirectoryFailure(const DosStatus& status) {
  if (status.Device || status.Code == DosCode::TooManyOpenFiles || status.Code == DosCode::InsufficientMemory)
    return status;
  return DosAnswer::PathNotFound;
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
    Held.Hold(*root, opened.Release(), listable, Service);
  }
  return HandleOf(*root, handle);
}

// Only a held handle given out is in use by the service: the working directory's, when the
// process's own served instead, may still be let go for room.
DosStatus DirectoryTree::HandleOf(DosDirectory& directory, HostHandle& handle, DirectoryLook look) {
  EntryStatus status;
  if (&directory == WorkingDirectories[directory.Drive].Directory &&
      (look == DirectoryLook::Anyway || !directory.Handle.Valid())) {
    const HostHandle here = Host.WorkingDirectoryHandle(directory.Drive);
    if (here.Valid() && StatusOncePerService(directory, here, status).Ok() && status.Identity == directory.Identity) {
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
  KeepLastStatus(directory, status);
  handle = opened.Get();
  Held.Hold(directory, opened.Release(), listable, Service);
  return DosAnswer::Ok;
}

LocatedName DirectoryTree::Locate(const std::string& dosPath, Listing listing) {
  LocatedName located;
  std::string_view rest(dosPath);
  if (rest.size() >= 2 && IsPathSeparator(rest[0]) && IsPathSeparator(rest[1])) {
    located.Status = DosAnswer::PathNotFound;
    return located;
  }
  // The drive the path names, or the current one.
  const int drive = StartsWithDrive(rest) ? DriveOfLetter(rest[0]) : Host.CurrentDrive();
  if (drive < 0 || !Host.DriveExists(static_cast<std::uint8_t>(drive))) {
    located.Status = DosAnswer::PathNotFound;
    return located;
  }
  if (StartsWithDrive(rest)) rest.remove_prefix(2);
  std::vector<std::string> components;
  if (rest.empty() || !IsPathSeparator(rest[0])) {
    std::string working;
    if (!CurrentDirectory(static_cast<std::uint8_t>(drive), working).Ok()) {
      located.Status = DosAnswer::PathNotFound;
      return located;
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
  located.Name = UpperAtoZ(name);

  located.Status = ResolveDirectory(static_cast<std::uint8_t>(drive), components, located.Parent);
  if (!located.Status.Ok()) return located;
  located.Status = HandleOf(*located.Parent, located.Directory,
                          listing == Listing::UpToDate ? DirectoryLook::Anyway : DirectoryLook::NotNeeded);
  if (located.Status.Ok() && listing == Listing::UpToDate) located.Status = BringUpToDate(located);
  return located;
}

DosStatus DirectoryTree::ResolveDirectory(std::uint8_t drive, const std::vector<std::string>& components,
                                          DosDirectory*& directory) {
  if (!Roots[drive] || Roots[drive]->Identity == FileIdentity{}) {
    HostHandle handle;
    if (const DosStatus status = ReachRoot(drive, handle); !status.Ok()) return status;
  }
  DosDirectory* at = Roots[drive].get();
  for (const std::string& component : components) {
    const std::string dosName = UpperAtoZ(component);
    if (const auto known = at->Children.find(dosName); known != at->Children.end()) {
      at = known->second.get();
      continue;
    }
    if (const DosStatus status = ResolveChild(*at, component, dosName, at); !status.Ok()) return status;
  }
  directory = at;
  return DosAnswer::Ok;
}

// Resolved for the first time: looked up in its parent's table, opened relative to the parent.
DosStatus DirectoryTree::ResolveChild(DosDirectory& parent, const std::string& component, const std::string& dosName,
                                      DosDirectory*& child) {
  HostHandle handle;
  DosStatus status = HandleOf(parent, handle);
  if (status.Ok()) status = CurrentNames(parent, handle, parent.ReadableThrough(handle));
  if (!status.Ok()) return status;
  const NameTable::Entry* entry = parent.Names.Find(component);
  if (!entry) return DosAnswer::PathNotFound;
  bool listable = false;
  OwnedHandle opened(Host);
  EntryStatus found;
  status = WithRoom([&] { return Host.OpenDirectory(handle, entry->HostName, opened.Receive(), listable); });
  if (status.Ok()) status = Host.Status(opened.Get(), found);
  if (!status.Ok()) return DirectoryFailure(status);
  DosDirectory& resolved = parent.AddChild(dosName, entry->HostName, found.Identity);
  Held.Hold(resolved, opened.Release(), listable, Service);
  child = &resolved;
  return DosAnswer::Ok;
}

}  // namespace orvandl
