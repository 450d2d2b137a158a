// The process on a POSIX host: what a run needs at its start, breaks by signal, and its end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "HostLines.h"
#include "PosixHost.h"
#include "PosixSignals.h"
#include "PreviewSetting.h"

namespace orvandl {
namespace {

// The first break signal recorded and not yet taken; set by the handler, taken by TakeBreak.
volatile sig_atomic_t PendingBreak = 0;
// The first break signal of the run: the process ends by it.
volatile sig_atomic_t FirstBreak = 0;

// Ends the process by the signal, as its default action would; fit for a signal handler.
[[noreturn]] void EndBySignal(int signal) {
  RaiseByDefault(signal, nullptr);
  _exit(128 + signal);
}

void RecordBreak(int signal) {
  // A break waits for the next check, which one long file can put off for minutes, and once acted
  // on, for the closing prompt; a second one, wherever it comes, is the user who will not wait.
  // The replacement is one step, so nothing is lost.
  if (FirstBreak != 0) EndBySignal(signal);
  FirstBreak = signal;
  PendingBreak = signal;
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

void RaiseByDefault(int signal, struct sigaction* previous) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, previous);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

PosixHost::PosixHost(int argc, char** argv) {
  ReadyToStart = FillStandardDescriptors() && MemoryToStart();
  if (!ReadyToStart) return;
  for (int i = 1; i < argc; ++i) Arguments.emplace_back(argv[i]);
  Utf8Locale = Utf8CharacterSet();
  Language = LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  Preview = AsksForPreview(std::getenv("ORVANDL_PREVIEW"));
  ConsoleIsTerminal = isatty(STDOUT_FILENO) == 1;
}

bool PosixHost::StartWatching() {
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

void PosixHost::StopWatching() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == RecordBreak)
    sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

BreakKind PosixHost::TakeBreak() {
  const int signal = PendingBreak;
  if (signal == 0) return BreakKind::None;
  PendingBreak = 0;
  return signal == SIGINT ? BreakKind::Interrupt : BreakKind::Terminate;
}

void PosixHost::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  ReplacedCloses.Finish();
  if (endedBy != BreakKind::None) {
    // So that a calling shell script stops as well: the process ends by the signal it was sent.
    EndBySignal(FirstBreak != 0 ? FirstBreak : (endedBy == BreakKind::Interrupt ? SIGINT : SIGTERM));
  }
  _exit(exitCode);
}

}  // namespace orvandl
