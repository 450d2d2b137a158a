// The words of DOS paths that every subsystem shares, from the DOS layer up: the path separators
// and components, the drive a path names, and letters a to z raised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvandl {

// "\" and "/" both separate the components of a path, as DOS's own services take them.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The components of a path between its separators, in order; empty components (two separators
// in a row, one at either end) are left out. "." and ".." are components like any other.
std::vector<std::string_view> PathComponents(std::string_view path);

// a to z raised, every other byte as it is: the rule of DOS names, paths and the command text.
constexpr char UpperAtoZ(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
std::string UpperAtoZ(std::string_view text);

// Whether a path begins with a drive, "X:" (whatever byte stands before the colon).
constexpr bool StartsWithDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }
// The drive that a letter of either case names, 0 for A: to 25 for Z:, or -1 for a byte that
// names no drive.
constexpr int DriveOfLetter(char letter) {
  const char raised = UpperAtoZ(letter);
  return raised >= 'A' && raised <= 'Z' ? raised - 'A' : -1;
}

}  // namespace orvandl
