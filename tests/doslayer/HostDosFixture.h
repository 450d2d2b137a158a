// The fixture of the DOS layer's tests on this host: a run's services over a fresh scratch
// directory that is the working directory for the test, and the few steps the tests repeat.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "DosServices.h"
#include "HostServices.h"
#include "ScratchDir.h"

namespace orvandl {

namespace fs = std::filesystem;

// A run's services, as main makes them.
inline std::unique_ptr<DosServices> NewRun() {
  char* argv[] = {const_cast<char*>("orvandl"), nullptr};
  return MakeHostServices(1, argv);
}

inline bool RunningAsRoot() { return geteuid() == 0; }

inline mode_t ModeOf(const fs::path& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status.st_mode & 07777;
}

// Another process's change shows in the directory's time whatever the grain of the host's clock.
inline void MarkChangedByAnotherProcess(const fs::path& directory) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, directory.c_str(), times, 0));
}

inline std::set<std::string> FoundNames(DosServices& files, const std::string& pattern) {
  SearchBlock block;
  files.SetTransferArea(block);
  std::set<std::string> names;
  for (DosStatus status = files.FindFirst(pattern, 0); status.Ok(); status = files.FindNext())
    EXPECT_TRUE(names.insert(block.FoundName()).second) << "twice: " << block.FoundName();
  return names;
}

inline std::string ReadAll(DosServices& files, const std::string& path) {
  DosHandle handle = 0;
  const DosStatus opened = files.Open(path, OpenAccess::Read, handle);
  if (!opened.Ok()) return "(open failed " + std::to_string(opened.Code) + ")";
  std::string bytes;
  std::uint8_t block[512];
  std::uint16_t moved = 0;
  while (files.Read(handle, block, sizeof block, moved).Ok() && moved > 0)
    bytes.append(reinterpret_cast<const char*>(block), moved);
  EXPECT_TRUE(files.Close(handle).Ok());
  return bytes;
}

inline DosStatus WriteFile(DosServices& files, const std::string& path, std::string_view bytes) {
  DosHandle handle = 0;
  if (const DosStatus created = files.Create(path, handle); !created.Ok()) return created;
  std::uint16_t moved = 0;
  files.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()),
              moved);
  EXPECT_EQ(bytes.size(), moved);
  return files.Close(handle);
}

// Runs inside a fresh scratch directory, which is the working directory for the test. Each unit's
// tests take it under their unit's name (using DosHandlesTest = HostDosFixture), so that a failure
// names its unit.
class HostDosFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = fs::current_path();
    fs::current_path(Dir.Path());
    ASSERT_TRUE(Files.CurrentDirectory(2, Here).Ok());
  }
  void TearDown() override { fs::current_path(Previous); }

  // The qualified DOS path of a name in the scratch directory.
  std::string Dos(std::string_view name) const { return "C:\\" + Here + "\\" + std::string(name); }
  // The same as another run sees it: other programs' folders beside this one (in a shared
  // TMPDIR) may give this one another alias in a later run.
  static std::string DosIn(DosServices& run, std::string_view name) {
    std::string here;
    EXPECT_TRUE(run.CurrentDirectory(2, here).Ok());
    return "C:\\" + here + "\\" + std::string(name);
  }

  ScratchDir Dir;
  std::unique_ptr<DosServices> Run = NewRun();
  DosServices& Files = *Run;
  std::string Here;
  fs::path Previous;
};

}  // namespace orvandl
