// The makers of this host's primitives, over which the shared DOS layer builds the services. The
// command line is the process's own (GetCommandLineW), not the C runtime's split of it.
#include <memory>

#include "HostPrimitives.h"
#include "WindowsHost.h"

namespace orvandl {

HostPrimitives& ProcessHostPrimitives(int, char**) {
  static WindowsHost host;
  return host;
}

std::unique_ptr<HostPrimitives> MakeHostPrimitives(int, char**) { return std::make_unique<WindowsHost>(); }

}  // namespace orvandl
