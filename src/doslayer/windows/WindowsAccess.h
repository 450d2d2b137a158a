// A file's access on Windows, and what else a replaced file keeps of its original, as the
// replacement carries it from the original to the work file.
#pragma once

#include "WindowsApi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvandl {

// What a file carries besides its content and its security descriptor.
struct CarriedState {
  DWORD Attributes = 0;
  // In FILETIME ticks; 0 where the file system keeps none.
  std::int64_t Created = 0;
  // Its named data streams as FindFirstStreamW names them (":Zone.Identifier:$DATA"), among them
  // the mark of a file downloaded from the internet.
  std::vector<std::wstring> Streams;
};

struct WindowsAccess {
  // The security descriptor's owner, group and DACL, self-relative.
  std::vector<std::uint8_t> Descriptor;
  CarriedState Carried;
  // The original's long path, to read its streams from.
  std::wstring Path;
};

// What a work file is given, so that the replaced file keeps everything but its content.
struct TakeOverPlan {
  // The original's hidden, system and not-indexed attributes, and the archive bit, set as DOS
  // sets it on every new file, so that a backup of the changed files takes this one.
  DWORD Attributes = 0;
  std::int64_t Created = 0;
  // The compression state to give it (COMPRESSION_FORMAT_DEFAULT or COMPRESSION_FORMAT_NONE),
  // where it differs from the original's.
  std::optional<USHORT> Compression;
  // Every stream of the original, copied; those of the work file's own that the original lacks
  // (from an earlier takeover), removed.
  std::vector<std::wstring> StreamsToCopy;
  std::vector<std::wstring> StreamsToRemove;
};

TakeOverPlan PlanTakeOver(const CarriedState& original, const CarriedState& work);

}  // namespace orvandl
