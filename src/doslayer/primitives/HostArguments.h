// The host's argument vector held against what a DOS command tail can carry.
#pragma once

#include <string>
#include <vector>

namespace orvandl {

// A host line in both of its languages, UTF-8, without "orvandl: " and the line end.
struct HostLineText {
  std::string French;
  std::string English;

  bool Empty() const { return French.empty(); }
};

// The line that refuses the first argument that joining with blanks would lose or split (an empty
// one, or one holding a blank or a tab); empty when every argument can be carried.
HostLineText ArgumentRefusal(const std::vector<std::string>& arguments);

// The warning that the arguments after the third are ignored, naming the first of them as the
// host gave it; empty for three arguments or fewer.
HostLineText IgnoredArgumentsWarning(const std::vector<std::string>& arguments);

}  // namespace orvandl
