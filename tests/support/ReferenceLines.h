// The line rules taken one byte at a time: what the line reader must give however it scans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandl {

// The lines of a file's bytes, without terminators, and without a bound on their length.
std::vector<std::string> ReferenceLines(std::string_view bytes);

// The lines as the line writer puts them: each followed by CR LF.
std::string JoinedLines(const std::vector<std::string>& lines);

}  // namespace orvandl
