// A fresh directory under TMPDIR for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvandl {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return Root; }
  std::filesystem::path operator/(std::string_view name) const { return Root / name; }

  // Writes a file (making the directories on the way) and returns its path.
  std::filesystem::path Write(std::string_view name, std::string_view bytes) const;
  // The bytes of a file under the directory.
  std::string Read(std::string_view name) const;

 private:
  std::filesystem::path Root;
};

}  // namespace orvandl
