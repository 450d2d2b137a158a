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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>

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
  EXPECT_NE(SanitizerExitCode, result.ExitCode) << "a sanitizer reported:\n" << result.Output << result.Errors;
}


// Takes what the program has written to its two pipes, waiting up to timeout milliseconds; false
// once both are at their end.
bool Collect(int& output, int& errors, RunResult& result, int timeout) {
  pollfd ready[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  if (output < 0 && errors < 0) return false;
  if (poll(ready, 2, timeout) <= 0) return true;
  int* ends[2] = {&output, &errors};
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

// True while the process has not ended (it is not reaped by the question).
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// In the program's process, before it starts: the language and encoding are the test's, never the
// developer's, and the settings are added to them.
void SetEnvironment(const std::vector<std::string>& settings) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) unsetenv(name);
  setenv("LANG", "C.UTF-8", 1);
  for (const std::string& setting : settings) {
    const std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
}

// Sends the signal and waits until the process has taken it.
void SignalAndWaitUntilTaken(pid_t pid, int signal) {
  kill(pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SignalPending(pid, signal) && std::chrono::steady_clock::now() < deadline) usleep(1000);
}

// The program and the shim as another user runs them: copies in a folder of their own that the
// user can enter, since the build tree may lie in a folder that only its owner may enter (a home
// folder, a folder made by mktemp -d).
class CopiesForAnotherUser {
 public:
  static CopiesForAnotherUser& Get() {
    static CopiesForAnotherUser copies;
    return copies;
  }
  ~CopiesForAnotherUser() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }

  const std::string& Problem() const { return Why; }
  // The copy of a file of the build, made on first use.
  std::string CopyOf(const std::string& original) {
    const auto known = Copies.find(original);
    if (known != Copies.end()) return known->second;
    const std::filesystem::path copy = Folder / std::to_string(Copies.size()) /
                                       std::filesystem::path(original).filename();
    std::error_code error;
    std::filesystem::create_directory(copy.parent_path(), error);
    chmod(copy.parent_path().c_str(), 0755);
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing, error);
    chmod(copy.c_str(), 0755);
    return Copies[original] = copy.string();
  }
  // A setting of the environment with the shim, when it names it, replaced by its copy.
  std::string Setting(const std::string& setting) {
    std::string result = setting;
    const std::string shim = ORVANDL_HOST_FAULTS;
    if (const std::size_t at = result.find(shim); at != std::string::npos)
      result.replace(at, shim.size(), CopyOf(shim));
    return result;
  }

 private:
  CopiesForAnotherUser() {
    if (geteuid() != 0) {
      Why = "running as another user needs root";
      return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandl-runnable-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      Why = "no folder for the copies run as another user: " + pattern;
      return;
    }
    Folder = pattern;
    chmod(Folder.c_str(), 0755);
    // The user must reach the copy through every folder above it.
    const std::string binary = CopyOf(ORVANDL_BINARY);
    const pid_t child = fork();
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(OtherUser, OtherUser, OtherUser) != 0 ||
          setresuid(OtherUser, OtherUser, OtherUser) != 0)
        _exit(2);
      _exit(access(binary.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      Why = "user " + std::to_string(OtherUser) + " cannot reach " + Folder.string() +
            " (set TMPDIR to a folder that user may enter)";
  }

  std::filesystem::path Folder;
  std::map<std::string, std::string> Copies;
  std::string Why;
};

}  // namespace

std::vector<std::string> WithShim(std::vector<std::string> settings) {
  settings.push_back("LD_PRELOAD=" ORVANDL_HOST_FAULTS);
  settings.push_back("ASAN_OPTIONS=exitcode=86:verify_asan_link_order=0");
  return settings;
}

std::string Failing(const std::string& calls, const std::string& nth, int error) {
  return "ORVANDL_FAIL=" + calls + ":" + nth + ":" + std::to_string(error);
}

std::string WhyNotAsAnotherUser() { return CopiesForAnotherUser::Get().Problem(); }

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
  int output[2];
  int errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) throw std::runtime_error("pipe");
  std::string binary = options.Binary;
  std::vector<std::string> environment = options.Environment;
  if (options.User != 0) {
    CopiesForAnotherUser& copies = CopiesForAnotherUser::Get();
    binary = copies.CopyOf(binary.empty() ? ORVANDL_BINARY : binary);
    for (std::string& setting : environment) setting = copies.Setting(setting);
  }
  auto argv = ArgumentVector(arguments, &binary);
  Child = fork();
  if (Child == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close_range(3, ~0U, 0);
    if (chdir(directory.c_str()) != 0) {
      // A folder deeper than the host takes in one path is entered one component at a time.
      if (errno != ENAMETOOLONG || chdir("/") != 0) _exit(127);
      for (const auto& component : directory.relative_path())
        if (chdir(component.c_str()) != 0) _exit(127);
    }
    SetEnvironment(environment);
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
  close(output[1]);
  close(errors[1]);
  Output = output[0];
  Errors = errors[0];
}

StartedRun::~StartedRun() {
  if (Waited) return;
  kill(Child, SIGKILL);
  for (const int end : {Output, Errors})
    if (end >= 0) close(end);
  waitpid(Child, nullptr, 0);
}

bool StartedRun::Running() const { return StillRunning(Child); }

RunResult StartedRun::Wait() {
  RunResult result;
  while (Collect(Output, Errors, result, -1)) {
  }
  Waited = true;
  Finish(Child, result);
  return result;
}

RunResult StartedRun::WaitSendingBreaks(const std::filesystem::path& reading, const std::vector<int>& signals) {
  RunResult result;
  std::size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    Collect(Output, Errors, result, 10);
    if (!Running()) {
      while (Collect(Output, Errors, result, 1000)) {
      }
      Waited = true;
      Finish(Child, result);
      return result;
    }
    const bool ready = sent == 0 ? ReadingFrom(Child, reading) : !SignalPending(Child, signals[sent - 1]);
    if (sent < signals.size() && ready) kill(Child, signals[sent++]);
  }
  ADD_FAILURE() << "the program did not end after " << sent << " signals:\n" << result.Output;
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

bool PausePoint::Reached(pid_t run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{Paused, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
      char byte;
      if (read(Paused, &byte, 1) == 1) return true;
    }
    if (!StillRunning(run)) return false;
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

TerminalRun RunOnTerminal(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const TerminalBreak& breaks) {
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
    SetEnvironment(environment);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  // What the run wrote before its pause waits in the terminal until it goes on.
  if (breaks.HeldAt) {
    if (breaks.HeldAt->Reached(child)) {
      SignalAndWaitUntilTaken(child, breaks.Signal);
      breaks.HeldAt->Resume();
    } else {
      ADD_FAILURE() << "the run ended before its pause";
    }
  }
  bool typed = breaks.KeysAfterPrompt.empty();
  bool secondScheduled = breaks.SecondAfter < 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::chrono::steady_clock::time_point second{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (second != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= second) {
      kill(child, breaks.Signal);
      second = {};
      deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, second != std::chrono::steady_clock::time_point{} ? 5 : 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the program ended: the terminal hung up
      run.Result.Output.append(buffer, static_cast<std::size_t>(got));
    }
    const bool prompted = run.Result.Output.find("retourner au syst") != std::string::npos;
    if (prompted && !secondScheduled) {
      second = std::chrono::steady_clock::now() + std::chrono::milliseconds(breaks.SecondAfter);
      secondScheduled = true;
    }
    if (prompted && !typed) {
      // The prompt discards what was typed before its short pause; type after it.
      usleep(800 * 1000);
      if (write(master, breaks.KeysAfterPrompt.data(), breaks.KeysAfterPrompt.size()) < 0) break;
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
