// A small applier of the preview's diff, written from the diff's own rules and not the program's,
// so that a test can check that the diff says exactly what a real run writes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orvandl {

struct AppliedDiff {
  // The new bytes of every file the diff names, by the host name its header gives.
  std::map<std::string, std::string> Files;
  // What did not agree with the old bytes or could not be read; empty when all went well.
  std::string Errors;
};

// Applies the diff in a preview's standard error (host lines among it are passed over) to the old
// bytes that oldBytes gives for each host name. glyphs: the preview showed CP850 text as UTF-8.
AppliedDiff ApplyPreviewDiff(std::string_view errors, const std::function<std::string(const std::string&)>& oldBytes,
                             bool glyphs);

}  // namespace orvandl
