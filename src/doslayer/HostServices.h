// The one way to the host's DOS services: the shared DOS layer over the primitives of the host
// the build targets.
#pragma once

#include <memory>

#include "DosServices.h"

namespace orvandl {

// The process's DOS services over this host's primitives, for the command line it was given;
// made at the first call, in static storage, so that a process short of memory still reaches its
// start-up report.
DosServices& HostServices(int argc, char** argv);

// Services of their own over fresh primitives, as another run in the same process would have them.
std::unique_ptr<DosServices> MakeHostServices(int argc, char** argv);

}  // namespace orvandl
