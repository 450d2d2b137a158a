// Starting the real binary: through a pipe, or on a pseudo-terminal.
#include "RunOrvandl.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <cstdlib>

namespace orvandl {
namespace {

constexpr int SanitizerExitCode = 86;

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
  static std::string program = ORVANDL_BINARY;
  std::vector<char*> argv{program.data()};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// How the program ended, from its wait status.
void Record(int status, RunResult& result) {
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  EXPECT_NE(SanitizerExitCode, result.ExitCode) << "a sanitizer reported:\n" << result.Output << result.Errors;
}

struct Child {
  pid_t Pid = -1;
  int Output = -1;  // the read ends of its standard output and error, -1 once at their end
  int Errors = -1;
};

Child StartChild(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  int output[2];
  int errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) throw std::runtime_error("pipe");
  auto argv = ArgumentVector(arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    for (const int end : {output[0], output[1], errors[0], errors[1], null}) close(end);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("LANG", "C.UTF-8", 1);
    for (const std::string& setting : environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  close(errors[1]);
  return Child{pid, output[0], errors[0]};
}

// Takes what the child has written, waiting up to timeout milliseconds; false once both pipes are
// at their end.
bool Collect(Child& child, RunResult& result, int timeout) {
  pollfd ready[2] = {{child.Output, POLLIN, 0}, {child.Errors, POLLIN, 0}};
  if (child.Output < 0 && child.Errors < 0) return false;
  if (poll(ready, 2, timeout) <= 0) return true;
  int* ends[2] = {&child.Output, &child.Errors};
  std::string* texts[2] = {&result.Output, &result.Errors};
  for (int i = 0; i < 2; ++i) {
    if (*ends[i] < 0 || ready[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = read(*ends[i], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(*ends[i]);
      *ends[i] = -1;
    } else {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  return true;
}

// A number from the process's /proc file, on the line that starts with field.
std::string ProcField(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return line.substr(field.size());
  return "";
}

// The process has a descriptor open on the file and has read from it.
bool ReadingFrom(pid_t pid, const std::filesystem::path& file) {
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(file, error);
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    if (std::filesystem::read_symlink(entry.path(), error) != target) continue;
    const std::string position = ProcField(pid, ("fdinfo/" + entry.path().filename().string()).c_str(), "pos:");
    if (!position.empty() && std::stoull(position) > 0) return true;
  }
  return false;
}

// The signal was sent and the process has not taken it yet.
bool SignalPending(pid_t pid, int signal) {
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  for (const char* field : {"SigPnd:", "ShdPnd:"}) {
    const std::string mask = ProcField(pid, "status", field);
    if (!mask.empty() && (std::stoull(mask, nullptr, 16) & bit) != 0) return true;
  }
  return false;
}

}  // namespace

RunResult RunOrvandl(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
  Child child = StartChild(directory, arguments, environment);
  RunResult result;
  while (Collect(child, result, -1)) {
  }
  int status = 0;
  while (waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  Record(status, result);
  return result;
}

RunResult RunWithBreaks(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                        const std::filesystem::path& reading, const std::vector<int>& signals) {
  Child child = StartChild(directory, arguments, {});
  RunResult result;
  std::size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    Collect(child, result, 10);
    int status = 0;
    if (waitpid(child.Pid, &status, WNOHANG) == child.Pid) {
      while (Collect(child, result, 1000)) {
      }
      Record(status, result);
      return result;
    }
    const bool ready = sent == 0 ? ReadingFrom(child.Pid, reading) : !SignalPending(child.Pid, signals[sent - 1]);
    if (sent < signals.size() && ready) kill(child.Pid, signals[sent++]);
  }
  kill(child.Pid, SIGKILL);
  waitpid(child.Pid, nullptr, 0);
  for (const int end : {child.Output, child.Errors})
    if (end >= 0) close(end);
  ADD_FAILURE() << "the program did not end after " << sent << " signals:\n" << result.Output;
  return result;
}

TerminalRun RunOnTerminal(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::string& waitFor, int signal, const std::string& keysAfterPrompt) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  auto argv = ArgumentVector(arguments);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    close(slave);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  bool signalled = waitFor.empty() && signal == 0;
  bool typed = keysAfterPrompt.empty();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  if (waitFor.empty() && signal != 0) {
    kill(child, signal);
    signalled = true;
  }
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the program ended: the terminal hung up
      run.Result.Output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!signalled && run.Result.Output.find(waitFor) != std::string::npos) {
      if (signal != 0) kill(child, signal);
      signalled = true;
    }
    if (signalled && !typed && run.Result.Output.find("retourner au syst") != std::string::npos) {
      // The prompt discards what was typed before its short pause; type after it.
      usleep(800 * 1000);
      if (write(master, keysAfterPrompt.data(), keysAfterPrompt.size()) < 0) break;
      typed = true;
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      // Drain what is left, then record how it ended.
      for (pollfd rest{master, POLLIN, 0}; poll(&rest, 1, 50) > 0;) {
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        run.Result.Output.append(buffer, static_cast<std::size_t>(got));
      }
      if (WIFEXITED(status)) run.Result.ExitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.Result.Signal = WTERMSIG(status);
      termios settings{};
      tcgetattr(slave, &settings);
      run.EchoRestored = (settings.c_lflag & ECHO) != 0;
      run.CanonicalRestored = (settings.c_lflag & ICANON) != 0;
      close(master);
      close(slave);
      EXPECT_NE(SanitizerExitCode, run.Result.ExitCode) << run.Result.Output;
      return run;
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(master);
  close(slave);
  ADD_FAILURE() << "the program did not end:\n" << run.Result.Output;
  return run;
}

}  // namespace orvandl
