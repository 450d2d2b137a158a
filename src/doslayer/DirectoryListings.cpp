// The name tables kept current: a directory's table is read again only when the directory has
// changed since the program's last look or own change, and the directory is looked at once per
// service.
#include <new>

#include "DosDirectories.h"

namespace orvandl {

DosStatus DirectoryTree::FindEntry(LocatedName& located, std::string_view name, const NameTable::Entry*& entry) {
  entry = located.Parent->Names.Find(name);
  if (entry) return DosAnswer::Ok;
  const DosStatus current = BringUpToDate(located);
  if (current.Ok()) entry = located.Parent->Names.Find(name);
  return current;
}

DosStatus DirectoryTree::BringUpToDate(LocatedName& located) {
  return CurrentNames(*located.Parent, located.Directory, located.Parent->ReadableThrough(located.Directory));
}

bool DirectoryTree::ListingCurrent(DosDirectory& directory, HostHandle handle) {
  if (!directory.Listed || directory.ListedTooSoon) return false;
  EntryStatus status;
  return StatusOncePerService(directory, handle, status).Ok() && status.Identity == directory.Identity &&
         status.Modified == directory.Modified;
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

// A listing needs no handle beyond the directory's own, where that one may be read.
DosStatus DirectoryTree::CurrentNames(DosDirectory& directory, HostHandle handle, bool readable) {
  EntryStatus status;
  if (const DosStatus looked = StatusOncePerService(directory, handle, status); !looked.Ok())
    return DirectoryFailure(looked);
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

DosStatus DirectoryTree::StatusOncePerService(DosDirectory& directory, HostHandle handle, EntryStatus& status) {
  if (directory.LastStatusService == Service) {
    status = directory.LastStatus;
    return DosAnswer::Ok;
  }
  const DosStatus looked = Host.Status(handle, status);
  if (looked.Ok()) KeepLastStatus(directory, status);
  return looked;
}

void DirectoryTree::KeepLastStatus(DosDirectory& directory, const EntryStatus& status) {
  if (status.Identity != directory.Identity) return;
  directory.LastStatus = status;
  directory.LastStatusService = Service;
}

void DirectoryTree::NoteOwnChange(DosDirectory& directory, HostHandle handle) {
  EntryStatus status;
  directory.LastStatusService = 0;
  if (!Host.Status(handle, status).Ok()) {
    directory.Listed = false;
    return;
  }
  KeepLastStatus(directory, status);
  directory.Modified = status.Modified;
  // The table now holds what the program itself made, as any own change does.
  directory.ListedTooSoon = false;
}

}  // namespace orvandl
