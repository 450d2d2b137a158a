// The factories of this host: the shared DOS layer over the POSIX primitives.
#include <memory>

#include "HostDos.h"
#include "HostServices.h"
#include "PosixHost.h"

namespace orvandl {

DosServices& HostServices(int argc, char** argv) {
  static PosixHost host(argc, argv);
  static HostDos services(host);
  return services;
}

std::unique_ptr<DosServices> MakeHostServices(int argc, char** argv) {
  return std::make_unique<HostDos>(std::make_unique<PosixHost>(argc, argv));
}

std::unique_ptr<HostPrimitives> MakeHostPrimitives(int argc, char** argv) {
  return std::make_unique<PosixHost>(argc, argv);
}

}  // namespace orvandl
