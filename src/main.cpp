// The program: the host's services handed to the driver.
#include "Driver.h"
#include "HostServices.h"

int main(int argc, char** argv) { orvandl::RunProgram(orvandl::HostServices(argc, argv)); }
