// The name of the work file that the program writes in the folder of each file it changes: as the
// program writes it, and as the services meet it, its DOS name.
#pragma once

#include <string_view>

#include "DosWords.h"

namespace orvandl {

inline constexpr std::string_view WorkFileName = "OrvAndl.tmp";
// Under it another run's work file, or the original that run has just exchanged out, is met by
// this run's searches and reads.
inline constexpr std::string_view WorkFileDosName = "ORVANDL.TMP";

// The two are one name, a to z raised.
static_assert([] {
  if (WorkFileName.size() != WorkFileDosName.size()) return false;
  for (std::size_t at = 0; at < WorkFileName.size(); ++at)
    if (UpperAtoZ(WorkFileName[at]) != WorkFileDosName[at]) return false;
  return true;
}());

}  // namespace orvandl
