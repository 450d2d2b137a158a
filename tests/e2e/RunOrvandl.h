// Runs the built program on real directories and collects what it printed and how it ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvandl {

struct RunResult {
  std::string Output;
  std::string Errors;  // standard error, when it was a pipe of its own
  int ExitCode = -1;   // when it exited
  int Signal = 0;      // when a signal ended it
};

// Runs the program with the arguments in the directory, standard output and standard error
// pipes, standard input /dev/null, LANG=C.UTF-8 and none of the developer's LC_ALL, LC_MESSAGES
// and LC_CTYPE, and the environment's NAME=VALUE settings added. Fails the test when a sanitizer
// reported (their exit code is 86).
RunResult RunOrvandl(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {});

// How a run is started beyond its arguments.
struct RunOptions {
  std::vector<std::string> Environment;
  // Another user to run as, with the group of the same number; 0 for the tests' own.
  uid_t User = 0;
  // Resource limits set in the program's process, when not 0.
  rlim_t OpenFiles = 0;
  rlim_t AddressSpace = 0;
  // Another build of the program, for the limits that the sanitizers cannot run under.
  std::string Binary;
};

// A run started and not yet ended, for tests that act while it works: the descriptors beyond the
// standard ones are closed in the program's process.
class StartedRun {
 public:
  StartedRun(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
             const RunOptions& options = {});
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  pid_t Pid() const { return Child; }
  // True while the program has not ended (it is not reaped by the question).
  bool Running() const;
  RunResult Wait();
  // Waits, sending the signals one after the other once the program has begun to read the file
  // reading, each as soon as the program has taken the one before. Gives up after a minute.
  RunResult WaitSendingBreaks(const std::filesystem::path& reading, const std::vector<int>& signals);

 private:
  pid_t Child = -1;
  int Output = -1;  // the read ends of its standard output and error, -1 once at their end
  int Errors = -1;
  bool Waited = false;
};

RunResult RunOrvandlWith(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const RunOptions& options);

// Where a run preloaded with the host-faults shim pauses and the test lets it go on: two FIFOs in
// a folder that any user may open.
class PausePoint {
 public:
  explicit PausePoint(const std::filesystem::path& folder);
  ~PausePoint();
  // The settings that make the shim pause at when ("before" or "after") the n-th of calls.
  std::vector<std::string> Settings(const std::string& when, const std::string& calls, int n) const;
  // True once the run (its process) has paused; false when it ended without.
  bool Reached(const StartedRun& run) { return Reached(run.Pid()); }
  bool Reached(pid_t run);
  void Resume();

 private:
  std::filesystem::path Folder;
  int Paused = -1;
};

// The settings that preload the host-faults shim, with the shim's own ones.
std::vector<std::string> WithShim(std::vector<std::string> settings);
// The shim's setting that makes the n-th ("3") or the n-th and every later ("3+") of calls fail.
std::string Failing(const std::string& calls, const std::string& nth, int error);

// Why the tests cannot run the program as another user, or "" when they can: the program and the
// shim are copied for that user into a folder of their own, which that user must be able to reach.
std::string WhyNotAsAnotherUser();
inline bool CanRunAsAnotherUser() { return WhyNotAsAnotherUser().empty(); }
constexpr uid_t OtherUser = 65534;

// What a test does to a run on a terminal: the break it sends where the run is held, the keys it
// types at the closing prompt, and the same break again in the pause before that prompt takes keys.
struct TerminalBreak {
  // The signal is sent once the run has paused here, and the run goes on once it has taken it.
  PausePoint* HeldAt = nullptr;
  int Signal = 0;
  std::string KeysAfterPrompt = "";
  // When 0 or more, the same signal again that many milliseconds after the prompt is written; the
  // run must then end within ten seconds without a key.
  int SecondAfter = -1;
};

// The same, on a pseudo-terminal as standard input, output and error with a UTF-8 locale and the
// environment's NAME=VALUE settings added.
struct TerminalRun {
  RunResult Result;
  bool EchoRestored = false;       // the terminal's settings were back when the program ended
  bool CanonicalRestored = false;
};
TerminalRun RunOnTerminal(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}, const TerminalBreak& breaks = {});

}  // namespace orvandl
