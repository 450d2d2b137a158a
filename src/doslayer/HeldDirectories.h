// The directory handles a run holds between services, so that a folder used again needs no
// opening again: a few at most beyond those the current service uses.
#pragma once

#include <cstdint>
#include <vector>

#include "HostPrimitives.h"

namespace orvandl {

struct DosDirectory;

class HeldDirectories {
 public:
  explicit HeldDirectories(HostPrimitives& host) : Host(host) {}
  ~HeldDirectories();
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  // Holds handle as the directory's, in use by the service; beyond the limit the directory used
  // longest ago is let go, unless the service uses it too.
  void Hold(DosDirectory& directory, HostHandle handle, bool listable, std::uint64_t service);
  void LetGo(DosDirectory& directory);
  // Lets go of the directories that the service does not use; true when any was let go.
  bool ReleaseUnused(std::uint64_t service);

 private:
  HostPrimitives& Host;
  std::vector<DosDirectory*> Held;
};

}  // namespace orvandl
