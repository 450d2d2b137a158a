// Two runs in one folder: one that is still writing its work file, or one that left it behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AccessAcl.h"
#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

const std::string AccessRefused = ErrorLine + "Acc\x8As refus\x82.\r\n";
const std::string PathRefused = ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n";

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status.st_mode & 07777;
}

TEST(EndToEnd, ASecondRunStopsWithAccessRefusedAtAWorkFileThatARunningRunHolds) {
  ScratchDir dir;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "foo qux " + std::string(100, 'x') + "\r\n";
  dir.Write("a.txt", lines);
  dir.Write("b.txt", "foo\r\n");
  // The first run is held just before its second write: its work file then holds one whole block,
  // and the run holds the work file.
  PausePoint pause(dir / "pause");
  RunOptions options;
  options.Environment = WithShim(pause.Settings("before", "write", 2));
  StartedRun first(dir.Path(), {"foo", "bar", "a.txt"}, options);
  ASSERT_TRUE(pause.Reached(first));
  // Its first write, one channel block, went to the host as it stands.
  const std::uintmax_t firstWrite = 32768;
  ASSERT_EQ(firstWrite, fs::file_size(dir / "ORVANDL.TMP"));

  // One second run needs a work file for its own file; the other takes the held one for a leftover.
  const struct { const char* search; const char* spec; } rows[] = {{"foo", "b.txt"}, {"qux", "ORVANDL.TMP"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spec);
    const RunResult second = RunOrvandl(dir.Path(), {row.search, "bar", row.spec}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(1, second.ExitCode);
    EXPECT_EQ(Banner + ErrorLine + "Acc\x8As refus\x82.\r\n", second.Output);
    EXPECT_EQ("orvandl: ORVANDL.TMP: tenu par une autre ex\xC3\xA9" "cution d'orvandl (processus " +
                  std::to_string(first.Pid()) + ") - attendez qu'elle finisse\n",
              second.Errors);
    EXPECT_EQ("foo\r\n", dir.Read("b.txt"));
    EXPECT_EQ(firstWrite, fs::file_size(dir / "ORVANDL.TMP"));
  }

  // The first run is not disturbed, and after it the second goes through.
  pause.Resume();
  const RunResult finished = first.Wait();
  EXPECT_EQ(0, finished.ExitCode);
  EXPECT_EQ(Banner + "A.TXT 1000\r\n", finished.Output);
  std::string changed;
  for (int i = 0; i < 1000; ++i) changed += "BAR qux " + std::string(100, 'x') + "\r\n";
  EXPECT_EQ(changed, dir.Read("a.txt"));
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  EXPECT_EQ(Banner + "B.TXT 1\r\n", RunOrvandl(dir.Path(), {"foo", "bar", "b.txt"}).Output);
}

TEST(EndToEnd, ALeftoverWorkFileStaysUntilARunRewritesAFileInItsFolder) {
  ScratchDir dir;
  const fs::path locked = dir.Write("locked.txt", "foo\r\n");
  chmod(locked.c_str(), 0444);
  dir.Write("other.txt", "abc\r\n");
  ASSERT_EQ(1, RunOrvandl(dir.Path(), {"foo", "new"}).ExitCode);
  ASSERT_EQ("NEW\r\n", dir.Read("ORVANDL.TMP"));

  // A run that changes nothing in the folder leaves it, also when it reads it.
  EXPECT_EQ(Banner + NotFound, RunOrvandl(dir.Path(), {"zzz", "q"}).Output);
  EXPECT_EQ("NEW\r\n", dir.Read("ORVANDL.TMP"));

  // A run that rewrites another file there takes it for its own work file.
  EXPECT_EQ(Banner + "OTHER.TXT 1\r\n", RunOrvandl(dir.Path(), {"abc", "q", "other.txt"}).Output);
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  EXPECT_EQ("Q\r\n", dir.Read("other.txt"));
  EXPECT_EQ("foo\r\n", dir.Read("locked.txt"));
}

// Two runs, one in the moment after its exchange, when the original it took out stands under the
// work file's name until it is removed: the other run never takes that file for a leftover.
TEST(EndToEnd, AnOriginalExchangedOutIsHeldAgainstAnotherRunUntilItIsRemoved) {
  // The second run comes while the first is in that moment, or it opened its file before and asks
  // for the work file then.
  const struct { const char* order; bool secondStartedBefore; } rows[] = {
      {"the second starts in that moment", false}, {"the second asks for the work file in it", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.order);
    ScratchDir dir;
    const fs::path f = dir.Write("f.txt", "foo F content\r\nline2 of F\r\n");
    const fs::path g = dir.Write("g.txt", "foo G content\r\nG2\r\nG3\r\n");
    chmod(f.c_str(), 0640);
    chmod(g.c_str(), 0604);
    PausePoint firstPause(dir / "pause-first");
    PausePoint secondPause(dir / "pause-second");
    RunOptions second;
    second.Environment = WithShim(secondPause.Settings("before", "openat@ORVANDL.TMP", 1));
    std::unique_ptr<StartedRun> secondRun;
    if (row.secondStartedBefore) {
      secondRun = std::make_unique<StartedRun>(dir.Path(), std::vector<std::string>{"foo", "zzz", "G.TXT"}, second);
      ASSERT_TRUE(secondPause.Reached(*secondRun));
    }
    RunOptions first;
    first.Environment = WithShim(firstPause.Settings("after", "renameat2", 1));
    StartedRun firstRun(dir.Path(), {"foo", "zzz", "F.TXT"}, first);
    ASSERT_TRUE(firstPause.Reached(firstRun));
    if (!secondRun) {
      secondRun = std::make_unique<StartedRun>(dir.Path(), std::vector<std::string>{"foo", "zzz", "G.TXT"}, second);
      ASSERT_TRUE(secondPause.Reached(*secondRun));
    }
    secondPause.Resume();
    const RunResult refused = secondRun->Wait();
    EXPECT_EQ(1, refused.ExitCode);
    EXPECT_EQ(Banner + AccessRefused, refused.Output);
    firstPause.Resume();
    const RunResult done = firstRun.Wait();
    EXPECT_EQ(0, done.ExitCode) << done.Output;
    EXPECT_EQ(Banner + "F.TXT 1\r\n", done.Output);
    EXPECT_EQ("ZZZ F content\r\nline2 of F\r\n", dir.Read("f.txt"));
    EXPECT_EQ(0640u, ModeOf(f));
    EXPECT_EQ("foo G content\r\nG2\r\nG3\r\n", dir.Read("g.txt"));
    EXPECT_EQ(0604u, ModeOf(g));
    EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  }
}

// Holds a file's lock as a run holds its work file.
class LockedFile {
 public:
  explicit LockedFile(const fs::path& path) : Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (Fd < 0 || flock(Fd, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("flock " + path.string());
  }
  ~LockedFile() { close(Fd); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  int Fd;
};

// What happens to the work file's name in the moment after the exchange decides nothing: the
// check is made on the files the run holds. A refusal never touches the file in place again.
TEST(EndToEnd, TheCheckAfterTheExchangeLooksAtTheFilesItHoldsNotAtTheWorkFilesName) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  const std::string acl = AclBytes({{AclTag::Owner, 6, AclTag::NoId}, {AclTag::User, 4, 4000},
                                    {AclTag::Group, 6, AclTag::NoId}, {AclTag::Mask, 6, AclTag::NoId},
                                    {AclTag::Other, 4, AclTag::NoId}});
  std::unique_ptr<LockedFile> otherRunsWorkFile;
  const struct { const char* what; void (*act)(const ScratchDir&, std::unique_ptr<LockedFile>&); bool replaced; } rows[] = {
      {"removed", [](const ScratchDir& dir, std::unique_ptr<LockedFile>&) { fs::remove(dir / "ORVANDL.TMP"); }, true},
      {"removed, then taken by another run", [](const ScratchDir& dir, std::unique_ptr<LockedFile>& held) {
         fs::remove(dir / "ORVANDL.TMP");
         held = std::make_unique<LockedFile>(dir.Write("ORVANDL.TMP", "another run's\r\n"));
       }, true},
      {"the original written, then removed", [](const ScratchDir& dir, std::unique_ptr<LockedFile>&) {
         std::ofstream(dir / "ORVANDL.TMP", std::ios::app | std::ios::binary) << "more\r\n";
         fs::remove(dir / "ORVANDL.TMP");
       }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    const fs::path f = dir.Write("f.txt", "foo F\r\n");
    ASSERT_EQ(0, chown(f.c_str(), 2000, 3000));
    ASSERT_EQ(0, chmod(f.c_str(), 0664));
    if (setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
      GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    PausePoint pause(dir / "pause");
    RunOptions options;
    options.Environment = WithShim(pause.Settings("after", "renameat2", 1));
    StartedRun run(dir.Path(), {"foo", "zzz", "F.TXT"}, options);
    ASSERT_TRUE(pause.Reached(run));
    row.act(dir, otherRunsWorkFile);
    pause.Resume();
    const RunResult result = run.Wait();
    // Whatever the answer, the file in place keeps the owner, mode and ACL it took over.
    struct stat status {};
    ASSERT_EQ(0, lstat(f.c_str(), &status));
    EXPECT_EQ(2000u, status.st_uid);
    EXPECT_EQ(3000u, status.st_gid);
    EXPECT_EQ(0664u, status.st_mode & 07777);
    EXPECT_EQ(acl, AclOf(f));
    EXPECT_EQ("ZZZ F\r\n", dir.Read("f.txt"));
    if (row.replaced) {
      EXPECT_EQ(0, result.ExitCode);
      EXPECT_EQ(Banner + "F.TXT 1\r\n", result.Output);
    } else {
      EXPECT_EQ(1, result.ExitCode);
      EXPECT_EQ(Banner + PathRefused, result.Output);
    }
    if (otherRunsWorkFile) {
      EXPECT_EQ("another run's\r\n", dir.Read("ORVANDL.TMP"));
    }
    otherRunsWorkFile.reset();
  }
}

// A program that holds the original open and writes into it once it has been exchanged out: the
// original is looked at through its descriptor as late as can be, just before it goes.
TEST(EndToEnd, AWriteIntoTheOriginalThroughAHeldDescriptorAfterTheExchangeIsKept) {
  ScratchDir dir;
  const fs::path a = dir.Write("a.txt", "foo\r\n");
  const int held = open(a.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);
  PausePoint pause(dir / "pause");
  RunOptions options;
  // The second close of a descriptor that stands for a.txt: after the close of the one the scan
  // and the rewrite read through, the first once the work file stands under that name, as it is
  // let go of.
  options.Environment = WithShim(pause.Settings("after", "close@a.txt", 2));
  StartedRun run(dir.Path(), {"foo", "bar", "A.TXT"}, options);
  ASSERT_TRUE(pause.Reached(run));
  ASSERT_EQ(6, write(held, "more\r\n", 6));
  close(held);
  pause.Resume();
  const RunResult result = run.Wait();
  EXPECT_EQ(1, result.ExitCode);
  EXPECT_EQ(Banner + PathRefused, result.Output);
  EXPECT_EQ("foo\r\nmore\r\n", dir.Read("a.txt"));
  EXPECT_EQ("BAR\r\n", dir.Read("ORVANDL.TMP"));
  EXPECT_EQ(0600u, ModeOf(dir / "ORVANDL.TMP"));
}

// Where the file system has no locks, no lock guards a work file against another run: none is used.
TEST(EndToEnd, AWorkFileThatCannotBeLockedIsNotUsed) {
  ScratchDir dir;
  dir.Write("a.txt", "foo\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"}, WithShim({Failing("flock", "1+", ENOLCK)}));
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(Banner + AccessRefused, run.Output);
  EXPECT_EQ("foo\r\n", dir.Read("a.txt"));
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
}

// Any number of runs in one folder, over files they share: each ends as if it had been alone, or
// stops with "Accès refusé" where it needed the work file that another run held. Run r changes the
// line "k<r>q of f<i>" of every file i it reports, so a file's bytes tell which runs replaced it.
TEST(TwoRuns, EightRunsOverSharedFilesEachEndWellOrAreRefusedAndEveryFileTellsWhoReplacedIt) {
  constexpr int Runs = 8;
  constexpr int Files = 12;
  constexpr int Trials = 50;
  const char* const specs[] = {"*.*", "*.TXT", "F0?.TXT", "F1?.TXT", "F?1.TXT", "F?5.TXT", "F07.TXT", "F*.*"};
  const mode_t modes[Files] = {0600, 0640, 0644, 0604, 0660, 0664, 0606, 0620, 0700, 0755, 0666, 0610};
  std::random_device device;
  const char* given = std::getenv("ORVANDL_TWO_RUNS_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : device();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (ORVANDL_TWO_RUNS_SEED repeats it)");
  std::mt19937 random(seed);
  const auto name = [](int file) { return std::string(file < 10 ? "F0" : "F1") + std::to_string(file % 10) + ".TXT"; };
  const auto line = [](int run, int file, bool replaced) {
    return (replaced ? "D" + std::to_string(run) : "k" + std::to_string(run) + "q") + " of f" + std::to_string(file) +
           "\r\n";
  };
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ScratchDir dir;
    for (int file = 0; file < Files; ++file) {
      std::string text;
      for (int run = 0; run < Runs; ++run) text += line(run, file, false);
      const fs::path path = dir.Write(name(file), text);
      ASSERT_EQ(0, chmod(path.c_str(), modes[file]));
    }
    std::vector<std::string> spec(Runs);
    std::vector<std::unique_ptr<StartedRun>> started;
    for (int run = 0; run < Runs; ++run) {
      spec[run] = specs[random() % std::size(specs)];
      started.push_back(std::make_unique<StartedRun>(
          dir.Path(), std::vector<std::string>{"K" + std::to_string(run) + "Q", "D" + std::to_string(run), spec[run]}));
    }
    std::vector<std::vector<bool>> replacedBy(Files, std::vector<bool>(Runs, false));
    bool anyRefused = false;
    for (int run = 0; run < Runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run) + " over " + spec[run]);
      const RunResult result = started[run]->Wait();
      std::string reports = result.Output;
      ASSERT_EQ(0u, reports.find(Banner)) << result.Output;
      reports.erase(0, Banner.size());
      if (result.ExitCode == 1 && reports.size() >= AccessRefused.size() &&
          reports.compare(reports.size() - AccessRefused.size(), AccessRefused.size(), AccessRefused) == 0) {
        anyRefused = true;
        reports.resize(reports.size() - AccessRefused.size());
      } else {
        ASSERT_EQ(0, result.ExitCode) << result.Output << result.Errors;
      }
      std::istringstream lines(reports);
      for (std::string report; std::getline(lines, report);) {
        const int file = report.size() == 10 && report.compare(7, 3, " 1\r") == 0 ? std::atoi(report.c_str() + 1) : -1;
        ASSERT_TRUE(file >= 0 && file < Files && report.substr(0, 7) == name(file)) << result.Output;
        ASSERT_FALSE(replacedBy[file][run]) << result.Output;
        replacedBy[file][run] = true;
      }
    }
    for (int file = 0; file < Files; ++file) {
      SCOPED_TRACE(name(file));
      std::string expected;
      for (int run = 0; run < Runs; ++run) expected += line(run, file, replacedBy[file][run]);
      EXPECT_EQ(expected, dir.Read(name(file)));
      EXPECT_EQ(modes[file], ModeOf(dir / name(file)));
    }
    // A work file is left behind only by a run that was refused.
    if (!anyRefused) {
      EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(static_cast<std::size_t>(Files) + fs::exists(dir / "ORVANDL.TMP"), entries);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orvandl
