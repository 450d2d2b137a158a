// The directory prefix is read from the characters of the specification alone, never from the disk.
#include "SplitFileSpec.h"

#include <string_view>

namespace orvandl {
namespace {

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/'; }
bool IsSeparator(char c) { return IsDirectorySeparator(c) || c == ':'; }

}  // namespace

void SplitFileSpec(Text& fileSpec, Text& dirPrefix) {
  const std::string_view spec = fileSpec.View();
  const std::size_t length = spec.size();
  const bool startsWithDrive = length >= 2 && spec[1] == ':';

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
  while (back < length && !IsSeparator(spec[length - 1 - back])) {
    if (spec[length - 1 - back] == '.') dotSeen = true;
    ++back;
  }
  if (!dotSeen) back = 0;

  dirPrefix = fileSpec.Left(static_cast<long>(length - back));
  // A drive letter suppresses both terminations, so C:\JEUX stays as typed.
  if (!dirPrefix.Empty() && !IsDirectorySeparator(dirPrefix.View().back()) && !startsWithDrive)
    dirPrefix.Append('\\');
  // The root named alone stays "\": a second one would make it a network name.
  if (!startsWithDrive && !dotSeen && spec != "\\") fileSpec.Append('\\');
}

bool TakesBareNames(const Text& dirPrefix) {
  return dirPrefix.Empty() || IsSeparator(dirPrefix.View().back());
}

}  // namespace orvandl
