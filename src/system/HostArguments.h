// The host's argument vector held against what a DOS command tail can carry.
#pragma once

#include <string>
#include <vector>

namespace orvandl {

// The line that refuses the first argument that joining with blanks would lose or split (an empty
// one, or one holding a blank or a tab), CP850 without its line end; empty when every argument
// can be carried.
std::string ArgumentRefusal(const std::vector<std::string>& arguments);

// The warning that the arguments after the third are ignored, naming the first of them, CP850
// without its line end; empty for three arguments or fewer.
std::string IgnoredArgumentsWarning(const std::vector<std::string>& arguments);

}  // namespace orvandl
