// The names a search may give are the table's places at its first call, in directory order, so
// that nothing done to the folder afterwards (a listing refused, no handle left) ends it early.
// An entry is looked at only where the listing cannot answer: for what the caller asked of it
// beyond its name, for a kind the listing did not tell, or once the folder has changed since.
#include "DosSearches.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "DosTime.h"
#include "ExactName.h"
#include "SearchId.h"
#include "WildcardMatch.h"

namespace orvandl {
namespace {

// Searches nobody finished (a block dropped in the middle) are let go, the least recently used first.
constexpr std::size_t SearchLimit = 256;

std::uint32_t NewInstanceTag() {
  static std::atomic<std::uint32_t> next{1};
  return next++;
}

bool DeviceOrMemory(const DosStatus& status) {
  return status.Device || status.Code == DosCode::InsufficientMemory;
}

}  // namespace

SearchTable::SearchTable(HostPrimitives& host, DirectoryTree& directories)
    : Host(host), Directories(directories), InstanceTag(NewInstanceTag()) {}

void SearchTable::FillArea(const Search& search, const NameTable::Entry& entry, const EntryStatus* status) {
  Area->SetFoundName(entry.DosName);
  Found = {search.Folder, search.Next, status ? status->Identity : FileIdentity{}};
  if (!status) {
    Area->Attribute = 0;
    Area->Size = 0;
    Area->Date = 0;
    Area->Time = 0;
    return;
  }
  Area->Attribute = status->ReadOnly ? DosAttribute::ReadOnly : 0;
  Area->Size = status->Size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(status->Size);
  const DosTimestamp stamp = DosDateAndTime(Host.LocalTime(HostTime{status->Modified.Seconds, 0}));
  Area->Date = stamp.Date;
  Area->Time = stamp.Time;
}

// A name without wildcards is looked up at once, so that the delete's own search of one file costs
// the same in any directory; the table is read again for it only when it does not hold the name.
// A search with wildcards takes the whole table, brought up to date.
DosStatus SearchTable::FindFirst(const std::string& pattern, SearchFills fills) {
  SearchBlock& block = *Area;
  std::uint32_t id = SearchIdOf(block, InstanceTag);
  LocatedName located = Directories.Locate(pattern, Listing::AsKnown);
  const std::optional<std::string> exact = ExactName(located.Name);
  const NameTable::Entry* entry = nullptr;
  if (located.Status.Ok())
    located.Status = exact ? Directories.FindEntry(located, *exact, entry) : Directories.BringUpToDate(located);
  if (!located.Status.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return located.Status;
  }
  if (!Searches.count(id)) {
    if (Searches.size() >= SearchLimit) {
      const auto oldest = std::min_element(Searches.begin(), Searches.end(), [](const auto& left, const auto& right) {
        return left.second.LastUse < right.second.LastUse;
      });
      Searches.erase(oldest);
    }
    id = NextSearchId++;
  }
  Search& search = Searches[id];
  search = Search{located.Parent, WildcardPattern(located.Name), fills, 0, 0, 0};
  const NameTable& names = located.Parent->Names;
  if (exact) {
    if (entry) {
      search.Next = names.PlaceOf(*entry);
      search.End = search.Next + 1;
    }
  } else {
    search.End = static_cast<NameTable::Index>(names.Size());
  }
  SetSearchId(block, InstanceTag, id);
  const DosStatus found = NextFound(search);
  if (!found.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return DeviceOrMemory(found) ? found : DosAnswer::FileNotFound;
  }
  // A search with no names left (the one name of a search without wildcards, say) takes no
  // room: its block keeps its number, and the next call finds no more files, as it would.
  if (search.Next == search.End) Searches.erase(id);
  return DosAnswer::Ok;
}

DosStatus SearchTable::FindNext() {
  SearchBlock& block = *Area;
  const auto running = Searches.find(SearchIdOf(block, InstanceTag));
  if (running == Searches.end()) return DosAnswer::NoMoreFiles;
  const DosStatus found = NextFound(running->second);
  if (!found.Ok()) {
    Searches.erase(running);
    SetSearchId(block, InstanceTag, 0);
    return DeviceOrMemory(found) ? found : DosAnswer::NoMoreFiles;
  }
  if (running->second.Next == running->second.End) Searches.erase(running);
  return DosAnswer::Ok;
}

// The next place whose entry is still a plain file matching the pattern. An entry gone since the
// listing is passed over; one that cannot be looked at is returned all the same, so that the file
// operation that follows meets the failure and reports it. The folder is reached, and looked at,
// only for a name that needs it.
DosStatus SearchTable::NextFound(Search& search) {
  search.LastUse = ++SearchClock;
  const NameTable& names = search.Folder->Names;
  HostHandle directory;
  std::optional<DosStatus> reached;
  std::optional<bool> listingHolds;
  for (; search.Next < search.End; ++search.Next) {
    const NameTable::Entry& entry = names.At(search.Next);
    if (!entry.Present || entry.Hidden() || entry.Kind == EntryKind::Directory || entry.Kind == EntryKind::Other ||
        !search.Pattern.Matches(entry.DosName))
      continue;
    if (!reached) {
      reached = Directories.HandleOf(*search.Folder, directory,
                                     search.Fills == SearchFills::NameOnly ? DirectoryLook::Anyway
                                                                            : DirectoryLook::NotNeeded);
      if (DeviceOrMemory(*reached)) return *reached;
    }
    if (reached->Ok() && search.Fills == SearchFills::NameOnly && entry.Kind == EntryKind::File) {
      if (!listingHolds) listingHolds = Directories.ListingCurrent(*search.Folder, directory);
      if (*listingHolds) {
        FillArea(search, entry, nullptr);
        ++search.Next;
        return DosAnswer::Ok;
      }
    }
    EntryStatus status;
    const DosStatus looked = reached->Ok() ? Host.StatusAt(directory, entry.HostName, status) : *reached;
    if (!looked.Ok()) {
      if (DeviceOrMemory(looked)) return looked;
      if (looked.Code == DosCode::FileNotFound) continue;
      status = EntryStatus{};
      status.Kind = EntryKind::File;
    }
    if (status.Kind != EntryKind::File) continue;
    FillArea(search, entry, &status);
    ++search.Next;
    return DosAnswer::Ok;
  }
  return DosAnswer::NoMoreFiles;
}

}  // namespace orvandl
