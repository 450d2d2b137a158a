// Find first and find next: the searches of a run, each over the names its directory held when
// it began.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "DosDirectories.h"
#include "DosServices.h"
#include "HostPrimitives.h"
#include "WildcardMatch.h"

namespace orvandl {

class SearchTable {
 public:
  SearchTable(HostPrimitives& host, DirectoryTree& directories);

  void SetTransferArea(SearchBlock& block) { Area = &block; }
  DosStatus FindFirst(const std::string& pattern, SearchFills fills);
  DosStatus FindNext();

  // The entry whose name a search gave last, so that an open of that name that follows needs
  // no lookup of its own.
  struct FoundEntry {
    const DosDirectory* Folder = nullptr;
    NameTable::Index Place = NameTable::NoEntry;
    // The file it was when looked at; none when the listing alone gave it.
    FileIdentity Identity{};
  };
  FoundEntry LastFound() const { return Found; }

 private:
  // One search: a walk over the places its directory's table held at its first call, which keep
  // their entries for the run. Nothing is copied of them, whatever the size of the directory.
  struct Search {
    DosDirectory* Folder = nullptr;
    WildcardPattern Pattern;
    SearchFills Fills = SearchFills::Everything;
    NameTable::Index Next = 0;
    NameTable::Index End = 0;
    std::uint64_t LastUse = 0;
  };

  DosStatus NextFound(Search& search);
  void FillArea(const Search& search, const NameTable::Entry& entry, const EntryStatus* status);

  HostPrimitives& Host;
  DirectoryTree& Directories;
  SearchBlock DefaultArea;
  SearchBlock* Area = &DefaultArea;
  std::unordered_map<std::uint32_t, Search> Searches;
  std::uint32_t NextSearchId = 1;
  // Tells these services' blocks from those of other services in the same process.
  std::uint32_t InstanceTag;
  std::uint64_t SearchClock = 0;
  FoundEntry Found;
};

}  // namespace orvandl
