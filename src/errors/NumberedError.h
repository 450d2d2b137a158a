// The one exception of the program: a numbered error on its way to the trap.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace orvandl {

// Not a std::exception, so that no catch of those can take it on the way to the trap.
struct NumberedError {
  std::int16_t Number;
  // Where it was raised; the fatal report shows it as its address.
  std::source_location Site;
};

// Throws NumberedError{number}; never returns.
[[noreturn]] void RaiseError(std::int16_t number,
                             std::source_location site = std::source_location::current());

// The fatal report's address of a raise site: two groups of four upper-case hexadecimal
// digits, the first naming the source file, the second its line. Fixed for each site.
std::string FaultAddress(const std::source_location& site);

}  // namespace orvandl
