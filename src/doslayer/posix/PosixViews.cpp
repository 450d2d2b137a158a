// The POSIX host's own words for what it sees: paths as its tools print them, shell words, the
// command that clears a cause, and a closer look at an entry (who holds its lock, from /proc/locks).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "PosixHost.h"

namespace orvandl {
namespace {

int Fd(HostHandle handle) { return static_cast<int>(handle.Value); }

// The process that holds a flock lock on the file, as /proc/locks shows it; 0 where it shows none.
std::uint64_t FlockHolder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiting lock's line has "->" after its number.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, where;
    if (!(fields >> number >> kind >> mode >> access >> owner >> where) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    long long pid = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (std::sscanf(owner.c_str(), "%lld", &pid) != 1 || pid <= 0) continue;
    if (major == ::major(file.st_dev) && minor == ::minor(file.st_dev) && inode == file.st_ino)
      return static_cast<std::uint64_t>(pid);
  }
  return 0;
}

}  // namespace

std::string PosixHost::PathText(std::uint8_t, const std::vector<std::string>& components, bool relative) {
  std::string path;
  for (const std::string& component : components) {
    if (relative ? !path.empty() : true) path += '/';
    path += component;
  }
  if (path.empty()) path = relative ? "." : "/";
  return path;
}

// Single quotes keep every byte as it is, but a single quote itself.
std::string PosixHost::ShellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_./+-,:@%=") == std::string::npos;
  if (plain && path[0] != '-') return path;
  std::string word = path[0] == '-' ? "./'" : "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string PosixHost::Remedy(HostCause cause, const std::string& shellPath) {
  if (cause == HostCause::ReadOnly || cause == HostCause::FolderNotWritable) return "chmod u+w " + shellPath;
  return "";
}

EntryFindings PosixHost::LookCloser(HostHandle directory, const std::string& name) {
  EntryFindings findings;
  struct stat folder;
  findings.FolderWritable = faccessat(Fd(directory), ".", W_OK | X_OK, AT_EACCESS) == 0;
  findings.FolderOwnedByUser = fstatat(Fd(directory), "", &folder, AT_EMPTY_PATH) != 0 || folder.st_uid == geteuid();
  if (name.empty()) return findings;
  struct stat entry;
  if (fstatat(Fd(directory), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return findings;
  findings.SymbolicLink = S_ISLNK(entry.st_mode);
  if (findings.SymbolicLink) return findings;
  findings.MayRead = faccessat(Fd(directory), name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
  findings.MayWrite = faccessat(Fd(directory), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
  if (S_ISREG(entry.st_mode)) findings.LockHolder = FlockHolder(entry);
  return findings;
}

}  // namespace orvandl
