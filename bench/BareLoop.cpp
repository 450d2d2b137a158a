// The floor for many files: the least a program can do to give the same bytes as orvandl on the
// bench's corpora. It reads every regular file of the current directory whole and, where a line
// holds SEARCH in any ASCII case, writes the file with the first occurrence in each line replaced
// to a file beside it and renames that over the original. Nothing is checked, kept or reported.
//
//   bare-loop SEARCH REPLACE
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The first occurrence of the lower-case text in line, in any ASCII case, or npos.
std::size_t Find(std::string_view line, std::string_view lower) {
  if (lower.empty() || line.size() < lower.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + lower.size() <= line.size(); ++at) {
    std::size_t matched = 0;
    while (matched < lower.size() && Lower(line[at + matched]) == lower[matched]) ++matched;
    if (matched == lower.size()) return at;
  }
  return std::string_view::npos;
}

bool ReadWhole(const char* name, std::vector<char>& bytes) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEARCH REPLACE\n", argv[0]);
    return 2;
  }
  std::string lower = argv[1];
  for (char& c : lower) c = Lower(c);
  const std::string_view replacement = argv[2];
  const char* const work = ".bare-loop.tmp";

  DIR* directory = opendir(".");
  if (!directory) return 1;
  std::vector<char> bytes;
  std::string changed;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_type != DT_REG || std::strcmp(entry->d_name, work) == 0) continue;
    if (!ReadWhole(entry->d_name, bytes)) continue;
    const std::string_view text(bytes.data(), bytes.size());
    if (Find(text, lower) == std::string_view::npos) continue;
    changed.clear();
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      end = end == std::string_view::npos ? text.size() : end + 1;
      const std::string_view line = text.substr(start, end - start);
      const std::size_t at = Find(line, lower);
      if (at == std::string_view::npos) {
        changed += line;
      } else {
        changed += line.substr(0, at);
        changed += replacement;
        changed += line.substr(at + lower.size());
      }
      start = end;
    }
    const int fd = open(work, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    const bool written = WriteAll(fd, changed);
    if (close(fd) != 0 || !written || rename(work, entry->d_name) != 0) return 1;
  }
  closedir(directory);
  return 0;
}
