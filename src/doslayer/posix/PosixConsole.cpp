// The command tail, the console and the keyboard on a POSIX host.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "Cp850.h"
#include "HostArguments.h"
#include "HostLines.h"
#include "PosixHost.h"
#include "PosixIo.h"
#include "PosixSignals.h"

namespace orvandl {
namespace {

// The terminal's settings while the closing prompt has changed them, for the signal handlers.
struct termios SavedTerminal;
volatile sig_atomic_t TerminalChanged = 0;
struct termios PromptTerminal;

// A stop, a hang-up or a termination during the prompt: the terminal is put back first.
void LeavePrompt(int signal) {
  if (TerminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  struct sigaction previous {};
  RaiseByDefault(signal, &previous);
  // Only a stop comes back here, once the process is continued: the prompt goes on.
  sigaction(signal, &previous, nullptr);
  if (TerminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &PromptTerminal);
}

void Pause(long milliseconds) {
  struct timespec rest {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// The arguments joined as a command tail: one blank between them.
std::string Joined(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) tail += ' ';
    tail += argument;
  }
  return tail;
}

}  // namespace

bool PosixHost::CheckCommandTail() {
  const HostLineText refusal = ArgumentRefusal(Arguments);
  if (!refusal.Empty()) {
    HostLine(refusal.French, refusal.English);
    return false;
  }
  const HostLineText warning = IgnoredArgumentsWarning(Arguments);
  if (!warning.Empty()) HostLine(warning.French, warning.English);
  return true;
}

std::string PosixHost::CommandTail() { return Utf8Locale ? Utf8ToCp850(Joined(Arguments)) : Joined(Arguments); }

std::optional<std::string> PosixHost::Utf8CommandTail() {
  if (!Utf8Locale) return std::nullopt;
  return Joined(Arguments);
}

void PosixHost::ConsoleWrite(std::string_view bytes) {
  // A closed pipe or a closed output loses the line; the run goes on.
  if (ConsoleIsTerminal && Utf8Locale) {
    const std::string shown = Cp850ToUtf8(bytes);
    WriteAll(STDOUT_FILENO, shown.data(), shown.size());
  } else {
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }
}

// Ended as every host tool's diagnostics are, with LF alone.
void PosixHost::HostLine(std::string_view french, std::string_view english) {
  const std::string line = HostLineBytes(Language == HostLanguage::French ? french : english,
                                         Utf8Locale ? TextOutput::Utf8 : TextOutput::Cp850, "\n");
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

// A terminal's character set is known only from the locale.
bool PosixHost::ErrorsInUtf8() { return Utf8Locale; }

void PosixHost::ChangeLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

bool PosixHost::PreviewAsked() { return Preview; }

bool PosixHost::ConsoleRedirected() { return isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1; }

void PosixHost::FlushKeyboard() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixHost::WaitForKey() {
  Pause(500);
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) return;
  PromptTerminal = SavedTerminal;
  // One key, unechoed, with Ctrl+C taken as a key like any other.
  PromptTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  PromptTerminal.c_cc[VMIN] = 1;
  PromptTerminal.c_cc[VTIME] = 0;

  struct sigaction leave {};
  leave.sa_handler = LeavePrompt;
  leave.sa_flags = SA_RESTART;
  sigemptyset(&leave.sa_mask);
  struct sigaction previousStop {}, previousHangUp {}, previousTerminate {}, previousInterrupt {};
  sigaction(SIGTSTP, &leave, &previousStop);
  sigaction(SIGHUP, &leave, &previousHangUp);
  sigaction(SIGTERM, &leave, &previousTerminate);
  // Ctrl+C is a key here; an interrupt sent by another program still ends the process at once.
  sigaction(SIGINT, nullptr, &previousInterrupt);
  if (previousInterrupt.sa_handler != SIG_IGN) sigaction(SIGINT, &leave, nullptr);

  TerminalChanged = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &PromptTerminal);
  tcflush(STDIN_FILENO, TCIFLUSH);
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  TerminalChanged = 0;

  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGHUP, &previousHangUp, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  sigaction(SIGINT, &previousInterrupt, nullptr);
}

}  // namespace orvandl
