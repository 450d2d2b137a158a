// The factories of this host: the shared DOS layer over the Win32 primitives. The command line
// is the process's own (GetCommandLineW), not the C runtime's split of it.
#include <memory>

#include "HostDos.h"
#include "HostServices.h"
#include "WindowsHost.h"

namespace orvandl {

DosServices& HostServices(int, char**) {
  static WindowsHost host;
  static HostDos services(host);
  return services;
}

std::unique_ptr<DosServices> MakeHostServices(int, char**) {
  return std::make_unique<HostDos>(std::make_unique<WindowsHost>());
}

std::unique_ptr<HostPrimitives> MakeHostPrimitives(int, char**) { return std::make_unique<WindowsHost>(); }

}  // namespace orvandl
