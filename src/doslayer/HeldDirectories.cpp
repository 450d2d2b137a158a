// The held directory handles, given back the one used longest ago first.
#include "HeldDirectories.h"

#include <algorithm>
#include <utility>

#include "DosDirectories.h"

namespace orvandl {
namespace {

// Directory handles held between services, beyond those the current service uses: enough for a
// run's few folders, few enough to leave the open-file limit to the channels.
constexpr std::size_t HeldLimit = 8;

}  // namespace

HeldDirectories::~HeldDirectories() {
  for (DosDirectory* directory : Held) Host.Close(directory->Handle);
}

void HeldDirectories::Hold(DosDirectory& directory, HostHandle handle, bool listable, std::uint64_t service) {
  if (directory.Handle.Valid()) Host.Close(directory.Handle);
  directory.Handle = handle;
  directory.Listable = listable;
  directory.LastUse = service;
  Held.push_back(&directory);
  if (Held.size() <= HeldLimit) return;
  const auto oldest = std::min_element(Held.begin(), Held.end(),
                                       [](const DosDirectory* left, const DosDirectory* right) {
                                         return left->LastUse < right->LastUse;
                                       });
  if ((*oldest)->LastUse == service) return;
  Host.Close(std::exchange((*oldest)->Handle, HostHandle{}));
  Held.erase(oldest);
}

void HeldDirectories::LetGo(DosDirectory& directory) {
  if (directory.Handle.Valid()) Host.Close(std::exchange(directory.Handle, HostHandle{}));
  std::erase(Held, &directory);
}

bool HeldDirectories::ReleaseUnused(std::uint64_t service) {
  bool released = false;
  std::erase_if(Held, [&](DosDirectory* directory) {
    if (directory->LastUse == service) return false;
    Host.Close(std::exchange(directory->Handle, HostHandle{}));
    released = true;
    return true;
  });
  return released;
}

}  // namespace orvandl
