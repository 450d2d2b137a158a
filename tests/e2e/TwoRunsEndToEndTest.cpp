// Two runs in one folder: one that is still writing its work file, or one that left it behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;


// A run started in the folder that stops itself just before its second write to a file: its work
// file then holds one whole block, and the run holds the work file.
class StoppedRun {
 public:
  StoppedRun(const fs::path& directory, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    std::string program = ORVANDL_BINARY;
    std::vector<char*> argv{program.data()};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Child = fork();
    if (Child == 0) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      if (chdir(directory.c_str()) != 0) _exit(127);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LD_PRELOAD", ORVANDL_STOP_AT_WRITE, 1);
      setenv("ORVANDL_TEST_STOP_AT_WRITE", "2", 1);
      setenv("ASAN_OPTIONS", "exitcode=86:verify_asan_link_order=0", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    Output = pipeEnds[0];
    int status = 0;
    while (waitpid(Child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    Stopped = WIFSTOPPED(status);
    if (!Stopped) Child = -1;
  }
  ~StoppedRun() {
    if (Child > 0) {
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
    }
    close(Output);
  }
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  bool IsStopped() const { return Stopped; }
  pid_t Pid() const { return Child; }

  // Lets the run go on to its end.
  RunResult Finish() {
    kill(Child, SIGCONT);
    RunResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(Output, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      result.Output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
    }
    Child = -1;
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    EXPECT_NE(86, result.ExitCode) << "a sanitizer reported:\n" << result.Output;
    return result;
  }

 private:
  pid_t Child = -1;
  int Output = -1;
  bool Stopped = false;
};

TEST(EndToEnd, ASecondRunStopsWithAccessRefusedAtAWorkFileThatARunningRunHolds) {
  ScratchDir dir;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "foo qux " + std::string(100, 'x') + "\r\n";
  dir.Write("a.txt", lines);
  dir.Write("b.txt", "foo\r\n");
  StoppedRun first(dir.Path(), {"foo", "bar", "a.txt"});
  ASSERT_TRUE(first.IsStopped());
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
  const RunResult finished = first.Finish();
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

}  // namespace
}  // namespace orvandl
