// Runs killed at random instants over one large file and over many files: every file holds its
// old or its new content, and a later run completes the work.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

constexpr unsigned Seed = 20260107;

// In one read: the files are large and the test is built for the sanitizers.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
constexpr int Kills = 50;

// A folder of files, each with the content it holds before a run and after one.
struct Workload {
  fs::path Folder;
  std::map<std::string, std::pair<std::string, std::string>> Files;  // name: old, new

  void Reset(const ScratchDir& dir) const {
    for (const auto& [name, contents] : Files) dir.Write((Folder / name).string(), contents.first);
  }

  // Empty when every file is old or new and anything else is only a work file that copies one.
  std::string Damage() const {
    std::string damage;
    for (const auto& entry : fs::directory_iterator(Folder)) {
      const std::string name = entry.path().filename();
      const std::string bytes = ReadBytes(entry.path());
      if (const auto known = Files.find(name); known != Files.end()) {
        if (bytes != known->second.first && bytes != known->second.second) damage += name + " is neither old nor new; ";
      } else if (name != "ORVANDL.TMP") {
        damage += "unknown entry " + name + "; ";
      } else {
        bool copy = false;
        for (const auto& [file, contents] : Files)
          copy = copy || bytes == contents.first || contents.second.starts_with(bytes);
        if (!copy) damage += "a work file that copies no file; ";
      }
    }
    for (const auto& [name, contents] : Files)
      if (!fs::exists(Folder / name)) damage += name + " is gone; ";
    return damage;
  }
};

std::chrono::microseconds TimeOfOneRun(const Workload& load) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, RunOrvandl(load.Folder, {"foo", "bar"}).ExitCode);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

TEST(KillStorm, FiftyKillsAtRandomInstantsLeaveEveryFileOldOrNewAndALaterRunCompletes) {
  // ORVANDL_STORM_SEED runs the storm again with other instants.
  const char* chosen = std::getenv("ORVANDL_STORM_SEED");
  const unsigned seed = chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : Seed;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  ScratchDir dir;
  // 12 MB in 30,000 lines, within the changed lines that one file may count.
  Workload large{dir / "large", {}};
  std::string before;
  std::string after;
  const std::string filler(400, 'x');
  for (int line = 0; line < 30000; ++line) {
    const std::string rest = std::to_string(line) + " " + filler + "\r\n";
    before += "foo " + rest;
    after += "BAR " + rest;
  }
  large.Files["large.txt"] = {before, after};
  Workload many{dir / "many", {}};
  for (int file = 0; file < 400; ++file) {
    const std::string rest = " in file " + std::to_string(file) + "\r\n";
    many.Files["f" + std::to_string(file) + ".txt"] = {"foo" + rest, "BAR" + rest};
  }

  Workload* loads[] = {&large, &many};
  std::chrono::microseconds runTime[2];
  for (int which = 0; which < 2; ++which) {
    loads[which]->Reset(dir);
    runTime[which] = TimeOfOneRun(*loads[which]);
    ASSERT_EQ("", loads[which]->Damage());
  }

  for (int kill = 0; kill < Kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int which = kill % 2;
    Workload& load = *loads[which];
    load.Reset(dir);
    std::uniform_int_distribution<long> instant(0, runTime[which].count());
    StartedRun run(load.Folder, {"foo", "bar"});
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(run.Pid(), SIGKILL);
    run.Wait();
    ASSERT_EQ("", load.Damage());
  }

  // The last run of each folder was killed somewhere; one more finishes its work.
  for (Workload* load : loads) {
    const RunResult run = RunOrvandl(load->Folder, {"foo", "bar"});
    EXPECT_EQ(0, run.ExitCode) << run.Output;
    for (const auto& [name, contents] : load->Files) EXPECT_EQ(contents.second, ReadBytes(load->Folder / name)) << name;
  }
}

}  // namespace
}  // namespace orvandl
