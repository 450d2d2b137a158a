// The names a search may give are taken from the table at its first call, in directory order, so
// that nothing done to the folder afterwards (a listing refused, no handle left) ends it early.
#include "DosSearches.h"

#include <algorithm>
#include <atomic>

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

void SearchTable::FillArea(const std::string& name, const EntryStatus& status) {
  Area->Attribute = status.ReadOnly ? DosAttribute::ReadOnly : 0;
  Area->Size = status.Size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(status.Size);
  const DosTimestamp stamp = DosDateAndTime(Host.LocalTime(HostTime{status.Modified.Seconds, 0}));
  Area->Date = stamp.Date;
  Area->Time = stamp.Time;
  Area->SetFoundName(name);
}

// A name without wildcards is looked up at once, so that the delete's own search of one file costs
// the same in any directory.
DosStatus SearchTable::FindFirst(const std::string& pattern) {
  Last.Folder = nullptr;
  SearchBlock& block = *Area;
  std::uint32_t id = SearchIdOf(block, InstanceTag);
  Place place = Directories.Locate(pattern);
  if (!place.Status.Ok()) {
    Searches.erase(id);
    SetSearchId(block, InstanceTag, 0);
    return place.Status;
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
  search = Search{};
  search.Folder = place.Parent;
  const NameTable& names = place.Parent->Names;
  const auto candidate = [&](const NameTable::Entry& entry) {
    if (!entry.Present || entry.Hidden() || entry.Kind == EntryKind::Directory || entry.Kind == EntryKind::Other)
      return;
    if (WildcardMatch(place.Name, entry.DosName)) search.Names.push_back({entry.DosName, entry.HostName});
  };
  if (const auto exact = ExactName(place.Name)) {
    if (const NameTable::Entry* entry = names.Find(*exact)) candidate(*entry);
  } else {
    for (std::size_t index = 0; index < names.Size(); ++index) candidate(names.At(index));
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
  if (search.Cursor == search.Names.size()) Searches.erase(id);
  return DosAnswer::Ok;
}

DosStatus SearchTable::FindNext() {
  SearchBlock& block = *Area;
  const auto running = Searches.find(SearchIdOf(block, InstanceTag));
  Last.Folder = nullptr;
  if (running == Searches.end()) return DosAnswer::NoMoreFiles;
  const DosStatus found = NextFound(running->second);
  if (!found.Ok()) {
    Searches.erase(running);
    SetSearchId(block, InstanceTag, 0);
    return DeviceOrMemory(found) ? found : DosAnswer::NoMoreFiles;
  }
  if (running->second.Cursor == running->second.Names.size()) Searches.erase(running);
  return DosAnswer::Ok;
}

// The next listed name that is still a plain file. An entry gone since the listing is passed
// over; one that cannot be looked at is returned all the same, so that the file operation that
// follows meets the failure and reports it.
DosStatus SearchTable::NextFound(Search& search) {
  search.LastUse = ++SearchClock;
  Last.Folder = nullptr;
  HostHandle directory;
  const DosStatus reached = Directories.HandleOf(*search.Folder, directory);
  if (DeviceOrMemory(reached)) return reached;
  for (; search.Cursor < search.Names.size(); ++search.Cursor) {
    const Search::Candidate& name = search.Names[search.Cursor];
    EntryStatus status;
    const DosStatus looked = reached.Ok() ? Host.StatusAt(directory, name.HostName, status) : reached;
    if (!looked.Ok()) {
      if (DeviceOrMemory(looked)) return looked;
      if (looked.Code == DosCode::FileNotFound) continue;
      status = EntryStatus{};
      status.Kind = EntryKind::File;
    }
    if (status.Kind != EntryKind::File) continue;
    FillArea(name.DosName, status);
    Last.Folder = search.Folder;
    Last.DosName = name.DosName;
    Last.HostName = name.HostName;
    Last.Identity = status.Identity;
    ++search.Cursor;
    return DosAnswer::Ok;
  }
  return DosAnswer::NoMoreFiles;
}

}  // namespace orvandl
