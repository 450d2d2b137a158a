// The makers of this host's primitives, over which the shared DOS layer builds the services.
#include <memory>

#include "HostPrimitives.h"
#include "PosixHost.h"

namespace orvandl {

HostPrimitives& ProcessHostPrimitives(int argc, char** argv) {
  static PosixHost host(argc, argv);
  return host;
}

std::unique_ptr<HostPrimitives> MakeHostPrimitives(int argc, char** argv) {
  return std::make_unique<PosixHost>(argc, argv);
}

}  // namespace orvandl
