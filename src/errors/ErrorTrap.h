// The program-wide error trap, the break check and the end of the program.
#pragma once

#include <cstdint>
#include <functional>

#include "DosServices.h"
#include "NumberedError.h"
#include "Text.h"

namespace orvandl {

// How a run ended, for its exit code: 0 after it did its work or showed the help screen, 1 after
// the trap's line or a usage message (so that a calling script can tell).
enum class ExitStatus : std::uint8_t { Done = 0, Refused = 1 };

// Closes every channel, writing buffered output first; may raise the write errors.
using ChannelCloser = std::function<void()>;

// Writes the detail line of an error on standard error: what the host saw, in the user's words.
using DetailWriter = std::function<void(std::int16_t number)>;

// Prints a console line: the bytes, then CR LF.
void PrintLine(DosServices& dos, const Text& line);

class Trap {
 public:
  explicit Trap(DosServices& dos) : Dos(dos) {}

  // Arms the trap and starts the program's own steps; closeAll is how every end closes the
  // channels, explain how the error line and the fatal report get their detail line.
  void ArmErrorTrap(ChannelCloser closeAll, DetailWriter explain = {});

  // The handler: one line naming the error, then the end of the program. An error that the trap
  // cannot take (not armed, or raised while the handler runs) gets the fatal report instead.
  [[noreturn]] void ErrorTrap(const NumberedError& error);

  // Made before every statement of the program's own steps: a recorded break ends the program
  // with "*Rupture*".
  void BreakCheck();

  // The one way the program's own steps end the program.
  [[noreturn]] void EndProgram(ExitStatus status = ExitStatus::Done);

  // The report of a program that cannot set up its environment, and exit code 255.
  [[noreturn]] void StartupFailure();

  // Runs a step that writes lines on standard error after the line on standard output. An error
  // it raises, or memory running out, ends that step alone: the line on standard output has said
  // what the run's end is, and its exit code stays.
  void Explain(const std::function<void()>& detail);

  std::int16_t ErrorNumber() const { return CurrentError; }

 private:
  [[noreturn]] void FatalEnd(const NumberedError& error);
  void WriteFatalReport(const NumberedError& error);
  [[noreturn]] void Finish(BreakKind endedBy);
  void ExplainError(std::int16_t number);

  DosServices& Dos;
  ChannelCloser CloseAll;
  DetailWriter Detail;
  bool Armed = false;
  // The handler is running: an error raised meanwhile gets the fatal report.
  bool TrapBusy = false;
  // The program's own steps have begun and not yet ended: the trap takes their errors.
  bool Running = false;
  // A fatal report with its location asks for the closing prompt, as a break by the key does.
  bool PromptWanted = false;
  std::int16_t CurrentError = 0;
  std::uint8_t ExitCode = 0;
};

}  // namespace orvandl
