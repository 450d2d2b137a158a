// The Windows host's own words for what it sees: paths as its tools print them, cmd.exe words,
// the command that clears a cause, and a closer look at an entry.
#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {

std::string WindowsHost::PathText(std::uint8_t drive, const std::vector<std::string>& components, bool relative) {
  std::string path = relative ? "" : std::string{static_cast<char>('A' + drive), ':', '\\'};
  for (const std::string& component : components) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += component;
  }
  return path.empty() ? "." : path;
}

// cmd.exe takes a word with blanks or its own special characters between double quotes.
std::string WindowsHost::ShellWord(const std::string& path) {
  if (!path.empty() && path.find_first_of(" \t&()[]{}^=;!'+,`~%") == std::string::npos) return path;
  return "\"" + path + "\"";
}

std::string WindowsHost::Remedy(HostCause cause, const std::string& shellPath) {
  return cause == HostCause::ReadOnly ? "attrib -r " + shellPath : "";
}

// Windows tells who holds a file only to tools of its own; what is left is whether the entry is
// a link or a junction (a name surrogate), which is never followed as a file.
EntryFindings WindowsHost::LookCloser(HostHandle directory, const std::string& name) {
  EntryFindings findings;
  if (name.empty()) return findings;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(PathAt(directory, name).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return findings;
  FindClose(search);
  findings.SymbolicLink =
      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(found.dwReserved0);
  return findings;
}

}  // namespace orvandl
