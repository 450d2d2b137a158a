// The one way to the host's DOS services: each host's folder defines the factories, and CMake
// builds the folder of the host it targets.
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

class HostPrimitives;
// Fresh primitives of this host alone, for services built over a layer that changes a few of
// their answers (the tests' HostWrapper).
std::unique_ptr<HostPrimitives> MakeHostPrimitives(int argc, char** argv);

}  // namespace orvandl
