// Runs the built program on real directories and collects what it printed and how it ended.
#pragma once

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
// pipes, standard input /dev/null, and the environment's NAME=VALUE settings added. Fails the test
// when a sanitizer reported (their exit code is 86).
RunResult RunOrvandl(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {});

// The same, sending the signals one after the other once the program has begun to read the file
// reading, each as soon as the program has taken the one before. Gives up after a minute.
RunResult RunWithBreaks(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                        const std::filesystem::path& reading, const std::vector<int>& signals);

// The same, on a pseudo-terminal as standard input, output and error with a UTF-8 locale. keys are
// typed once the output holds waitFor, and signal (if any) is sent to the program at that moment.
struct TerminalRun {
  RunResult Result;
  bool EchoRestored = false;       // the terminal's settings were back when the program ended
  bool CanonicalRestored = false;
};
TerminalRun RunOnTerminal(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::string& waitFor = "", int signal = 0, const std::string& keysAfterPrompt = "");

}  // namespace orvandl
