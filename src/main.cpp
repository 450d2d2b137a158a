// The program: the host's services handed to the driver.
#include "Driver.h"
#include "PosixDos.h"

int main(int argc, char** argv) {
  orvandl::PosixDos dos(argc, argv);
  orvandl::RunProgram(dos);
}
