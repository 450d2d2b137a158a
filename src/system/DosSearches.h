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
#include "WorkFiles.h"

namespace orvandl {

class SearchTable {
 public:
  SearchTable(HostPrimitives& host, DirectoryTree& directories, const WorkFiles& work);

  void SetTransferArea(SearchBlock& block) { Area = &block; }
  DosStatus FindFirst(const std::string& pattern);
  DosStatus FindNext();
  // True when the last name a search gave was the work file of that folder, held then by another
  // run: in use, also once that run has let it go.
  bool FoundHeldWorkFile(const DosDirectory* folder) const { return HeldIn && HeldIn == folder; }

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
  const WorkFiles& Work;
  const DosDirectory* HeldIn = nullptr;
  SearchBlock DefaultArea;
  SearchBlock* Area = &DefaultArea;
  std::unordered_map<std::uint32_t, Search> Searches;
  std::uint32_t NextSearchId = 1;
  // Tells these services' blocks from those of other services in the same process.
  std::uint32_t InstanceTag;
  std::uint64_t SearchClock = 0;
};

}  // namespace orvandl
