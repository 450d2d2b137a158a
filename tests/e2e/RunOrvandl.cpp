// Starting the real binary: through a pipe, or on a pseudo-terminal.
#include "RunOrvandl.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace orvandl {
namespace {

constexpr int SanitizerExitCode = 86;

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments, std::string* binary = nullptr) {
  static std::string program = ORVANDL_BINARY;
  std::vector<char*> argv{binary && !binary->empty() ? binary->data() : program.data()};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

void Finish(pid_t child, RunResult& result) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  EXPECT_NE(SanitizerExitCode, result.ExitCode) << "a sanitizer reported:\n" << result.Output;
}

}  // namespace

RunResult RunOrvandl(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
  RunOptions options;
  options.Environment = environment;
  return StartedRun(directory, arguments, options).Wait();
}

RunResult RunOrvandlWith(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
  return StartedRun(directory, arguments, options).Wait();
}

StartedRun::StartedRun(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                       const RunOptions& options) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  std::string binary = options.Binary;
  auto argv = ArgumentVector(arguments, &binary);
  Child = fork();
  if (Child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close_range(3, ~0U, 0);
    if (chdir(directory.c_str()) != 0) {
      // A folder deeper than the host takes in one path is entered one component at a time.
      if (errno != ENAMETOOLONG || chdir("/") != 0) _exit(127);
      for (const auto& component : directory.relative_path())
        if (chdir(component.c_str()) != 0) _exit(127);
    }
    setenv("LANG", "C.UTF-8", 1);
    for (const std::string& setting : options.Environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (options.User != 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(options.User, options.User, options.User) != 0 ||
         setresuid(options.User, options.User, options.User) != 0))
      _exit(126);
    const auto limit = [](int resource, rlim_t value) {
      const struct rlimit limited{value, value};
      if (value != 0 && setrlimit(resource, &limited) != 0) _exit(126);
    };
    limit(RLIMIT_NOFILE, options.OpenFiles);
    limit(RLIMIT_AS, options.AddressSpace);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  Output = pipeEnds[0];
}

StartedRun::~StartedRun() {
  if (Waited) return;
  kill(Child, SIGKILL);
  close(Output);
  waitpid(Child, nullptr, 0);
}

bool StartedRun::Running() const {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(Child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

RunResult StartedRun::Wait() {
  RunResult result;
  char buffer[65536];
  for (ssize_t got; (got = read(Output, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    result.Output.append(buffer, static_cast<std::size_t>(got));
  }
  close(Output);
  Waited = true;
  Finish(Child, result);
  return result;
}

PausePoint::PausePoint(const std::filesystem::path& folder) : Folder(folder) {
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0777);
  for (const char* name : {"paused", "resume"}) {
    const std::filesystem::path fifo = folder / name;
    if (mkfifo(fifo.c_str(), 0666) != 0 || chmod(fifo.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
  }
  // Open from the start, so that the program's side never waits for the test to open it.
  Paused = open((folder / "paused").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

PausePoint::~PausePoint() { close(Paused); }

std::vector<std::string> PausePoint::Settings(const std::string& when, const std::string& calls, int n) const {
  return {"ORVANDL_PAUSE=" + when + ":" + calls + ":" + std::to_string(n), "ORVANDL_PAUSE_DIR=" + Folder.string()};
}

bool PausePoint::Reached(const StartedRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{Paused, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
      char byte;
      if (read(Paused, &byte, 1) == 1) return true;
    }
    if (!run.Running()) return false;
  }
  return false;
}

void PausePoint::Resume() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The program opens its end right after it paused; until then there is no reader.
    const int resume = open((Folder / "resume").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (resume >= 0) {
      const char byte = 'r';
      const bool sent = write(resume, &byte, 1) == 1;
      close(resume);
      if (sent) return;
    }
    usleep(5000);
  }
  ADD_FAILURE() << "the paused run never waited to go on";
}

bool CanRunAsAnotherUser() { return geteuid() == 0; }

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
