#include "ScratchDir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace orvandl {

ScratchDir::ScratchDir() {
#if defined(_WIN32)
  // Windows has no mkdtemp: a fresh name is tried until one is free.
  std::random_device seed;
  std::mt19937_64 numbers(seed());
  for (int attempt = 0; attempt < 100 && Root.empty(); ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("orvandl-" + std::to_string(numbers() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) Root = std::filesystem::canonical(candidate);
  }
  if (Root.empty()) throw std::runtime_error("no scratch directory");
#else
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandl-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // The physical path, so that it compares with what the program sees as its working directory.
  Root = std::filesystem::canonical(pattern);
#endif
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only files and directories must not keep a test's leftovers alive.
  for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Root, ignored);
}

std::filesystem::path ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  const auto path = Root / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream in(Root / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvandl
