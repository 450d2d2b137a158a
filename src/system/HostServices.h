// The one way to the host's DOS services: each host's folder defines the factory, and CMake
// builds the folder of the host it targets.
#pragma once

#include <memory>

#include "DosServices.h"

namespace orvandl {

// The DOS services over this host's primitives, for the command line the process was given.
std::unique_ptr<DosServices> MakeHostServices(int argc, char** argv);

}  // namespace orvandl
