// The console, the keyboard, breaks and the process on a POSIX host.
#include "PosixDos.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "Cp850.h"
#include "HostArguments.h"
#include "HostFiles.h"
#include "PosixIo.h"

namespace orvandl {
namespace {

// The first break signal recorded and not yet taken; set by the handler, taken by TakeBreak.
volatile sig_atomic_t PendingBreak = 0;
// The first break signal of the run: the process ends by it.
volatile sig_atomic_t FirstBreak = 0;

// Ends the process by the signal, as its default action would; fit for a signal handler.
[[noreturn]] void EndBySignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void RecordBreak(int signal) {
  // A break waits for the next check, which one long file can put off for minutes; a second one
  // meanwhile is the user who will not wait. The replacement is one step, so nothing is lost.
  if (PendingBreak != 0) EndBySignal(signal);
  PendingBreak = signal;
  if (FirstBreak == 0) FirstBreak = signal;
}

// The terminal's settings while the closing prompt has changed them, for the signal handlers.
struct termios SavedTerminal;
volatile sig_atomic_t TerminalChanged = 0;
struct termios PromptTerminal;

// A stop, a hang-up or a termination during the prompt: the terminal is put back first.
void LeavePrompt(int signal) {
  if (TerminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction previous {};
  sigaction(signal, &fallback, &previous);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  // Only a stop comes back here, once the process is continued: the prompt goes on.
  sigaction(signal, &previous, nullptr);
  if (TerminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &PromptTerminal);
}

bool Utf8CharacterSet() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string folded;
    for (const char* c = value; *c; ++c)
      if (*c != '-') folded += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 0x20 : *c);
    return folded.find("utf8") != std::string::npos;
  }
  return false;
}

// No file the program opens may take the number of a standard descriptor and receive console lines.
bool FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd) return false;
  }
  return true;
}

void Pause(long milliseconds) {
  struct timespec rest {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

bool ReadyToStart = false;

// The memory a run needs at the least (its host blocks, its longest lines, its first tables). A
// process that cannot have it ends with the start-up report: with less, even raising an error
// could fail, and the C++ runtime would end the process on its own.
constexpr std::size_t StartReserve = 1 << 20;
void* volatile MemoryProbe = nullptr;

bool MemoryToStart() {
  MemoryProbe = std::malloc(StartReserve);
  const bool enough = MemoryProbe != nullptr;
  std::free(MemoryProbe);
  MemoryProbe = nullptr;
  return enough;
}

}  // namespace

PosixDos::PosixDos(int argc, char** argv) {
  ReadyToStart = FillStandardDescriptors() && MemoryToStart();
  if (!ReadyToStart) return;
  for (int i = 1; i < argc; ++i) Arguments.emplace_back(argv[i]);
  Utf8Locale = Utf8CharacterSet();
  ConsoleIsTerminal = isatty(STDOUT_FILENO) == 1;
  Files = std::make_unique<HostFiles>();
}

PosixDos::~PosixDos() = default;

bool PosixDos::StartWatching() {
  if (!ReadyToStart) return false;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A closed pipe or a file-size limit must come back as a failed write, not end the program.
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) return false;

  struct sigaction record {};
  record.sa_handler = RecordBreak;
  record.sa_flags = SA_RESTART;
  sigemptyset(&record.sa_mask);
  struct sigaction inherited {};
  if (sigaction(SIGINT, nullptr, &inherited) != 0) return false;
  // A background job keeps the interrupt ignored, as its shell asked.
  if (inherited.sa_handler != SIG_IGN && sigaction(SIGINT, &record, nullptr) != 0) return false;
  return sigaction(SIGTERM, &record, nullptr) == 0;
}

void PosixDos::StopWatching() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == RecordBreak)
    sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

void PosixDos::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  Files.reset();
  if (endedBy != BreakKind::None) {
    // So that a calling shell script stops as well: the process ends by the signal it was sent.
    EndBySignal(FirstBreak != 0 ? FirstBreak : (endedBy == BreakKind::Interrupt ? SIGINT : SIGTERM));
  }
  _exit(exitCode);
}

bool PosixDos::CheckCommandTail() {
  std::vector<std::string> arguments;
  for (const std::string& argument : Arguments) arguments.push_back(Utf8Locale ? Utf8ToCp850(argument) : argument);
  const std::string refusal = ArgumentRefusal(arguments);
  if (!refusal.empty()) {
    ErrorLine(refusal);
    return false;
  }
  const std::string warning = IgnoredArgumentsWarning(arguments);
  if (!warning.empty()) ErrorLine(warning);
  return true;
}

std::string PosixDos::CommandTail() {
  std::string tail;
  for (const std::string& argument : Arguments) {
    if (&argument != &Arguments.front()) tail += ' ';
    tail += argument;
  }
  return Utf8Locale ? Utf8ToCp850(tail) : tail;
}

void PosixDos::ConsoleWrite(std::string_view bytes) {
  // A closed pipe or a closed output loses the line; the run goes on.
  if (ConsoleIsTerminal && Utf8Locale) {
    const std::string shown = Cp850ToUtf8(bytes);
    WriteAll(STDOUT_FILENO, shown.data(), shown.size());
  } else {
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }
}

void PosixDos::ErrorLine(std::string_view bytes) {
  // Ended as the console's lines are, so that output and errors taken together read alike.
  std::string line = isatty(STDERR_FILENO) == 1 && Utf8Locale ? Cp850ToUtf8(bytes) : std::string(bytes);
  line += "\r\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

bool PosixDos::ConsoleRedirected() { return isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1; }

BreakKind PosixDos::TakeBreak() {
  const int signal = PendingBreak;
  if (signal == 0) return BreakKind::None;
  PendingBreak = 0;
  return signal == SIGINT ? BreakKind::Interrupt : BreakKind::Terminate;
}

void PosixDos::FlushKeyboard() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixDos::WaitForKey() {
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
  struct sigaction previousStop {}, previousHangUp {}, previousTerminate {};
  sigaction(SIGTSTP, &leave, &previousStop);
  sigaction(SIGHUP, &leave, &previousHangUp);
  sigaction(SIGTERM, &leave, &previousTerminate);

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
}

}  // namespace orvandl
