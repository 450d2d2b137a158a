// Find first and find next: the searches of a run, each over the names its directory held when
// it began.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "DosDirectories.h"
#include "DosServices.h"
#include "HostPrimitives.h"

namespace orvandl {

class SearchTable {
 public:
  SearchTable(HostPrimitives& host, DirectoryTree& directories);

  void SetTransferArea(SearchBlock& block) { Area = &block; }
  DosStatus FindFirst(const std::string& pattern);
  DosStatus FindNext();

  // What the last search step gave: its folder (null when it gave nothing), and the entry.
  struct Found {
    DosDirectory* Folder = nullptr;
    std::string DosName;
    std::string HostName;
    FileIdentity Identity;
  };
  const Found& LastFound() const { return Last; }

 private:
  // One search: the names it may still give, as its directory listed them at its first call.
  struct Search {
    DosDirectory* Folder = nullptr;
    struct Candidate {
      std::string DosName;
      std::string HostName;
    };
    std::vector<Candidate> Names;
    std::size_t Cursor = 0;
    std::uint64_t LastUse = 0;
  };

  DosStatus NextFound(Search& search);
  void FillArea(const std::string& name, const EntryStatus& status);

  HostPrimitives& Host;
  DirectoryTree& Directories;
  Found Last;
  SearchBlock DefaultArea;
  SearchBlock* Area = &DefaultArea;
  std::unordered_map<std::uint32_t, Search> Searches;
  std::uint32_t NextSearchId = 1;
  // Tells these services' blocks from those of other services in the same process.
  std::uint32_t InstanceTag;
  std::uint64_t SearchClock = 0;
};

}  // namespace orvandl
