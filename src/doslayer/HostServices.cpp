// The factories of the DOS services: the shared DOS layer over the primitives that the host's own
// folder makes.
#include "HostServices.h"

#include <memory>

#include "HostDos.h"
#include "HostPrimitives.h"

namespace orvandl {

DosServices& HostServices(int argc, char** argv) {
  static HostDos services(ProcessHostPrimitives(argc, argv));
  return services;
}

std::unique_ptr<DosServices> MakeHostServices(int argc, char** argv) {
  return std::make_unique<HostDos>(MakeHostPrimitives(argc, argv));
}

}  // namespace orvandl
