// The directory prefix is read from the characters of the specification alone, never from the disk.
#include "SplitFileSpec.h"

#include <string_view>

#include "DosWords.h"

namespace orvandl {
namespace {

// The directory part ends at a separator or at the ":" after a drive letter.
bool EndsDirectoryPart(char c) { return IsPathSeparator(c) || c == ':'; }

}  // namespace

void SplitFileSpec(Text& fileSpec, Text& dirPrefix) {
  const std::string_view spec = fileSpec.View();
  const std::size_t length = spec.size();
  const bool startsWithDrive = StartsWithDrive(spec);

  // "\" alone is the root; terminated like a directory it would read as a network name.
  if (spec == "\\") {
    dirPrefix = fileSpec;
    fileSpec = "\\*.*";
    return;
  }

  // ".." names the parent directory although it holds dots, so it is terminated like any directory.
  const std::size_t lastSeparator = spec.find_last_of("\\/:");
  const std::string_view lastComponent =
      lastSeparator == std::string_view::npos ? spec : spec.substr(lastSeparator + 1);
  if (lastComponent == "..") {
    fileSpec.Append('\\');
    dirPrefix = fileSpec;
    return;
  }

  // A last component with a dot is a file name or pattern; one without is a directory.
  bool dotSeen = false;
  std::size_t back = 0;
  while (back < length && !EndsDirectoryPart(spec[length - 1 - back])) {
    if (spec[length - 1 - back] == '.') dotSeen = true;
    ++back;
  }
  if (!dotSeen) back = 0;

  dirPrefix = fileSpec.Left(static_cast<long>(length - back));
  // After a drive letter only a named directory is terminated: C: is the drive's current
  // directory, C:*.TXT a pattern in it, and C:\JEUX\ ends in its separator already.
  const bool terminated = !startsWithDrive || (!dotSeen && !lastComponent.empty());
  if (terminated && !dirPrefix.Empty() && !IsPathSeparator(dirPrefix.View().back())) dirPrefix.Append('\\');
  if (terminated && !dotSeen) fileSpec.Append('\\');
}

}  // namespace orvandl
