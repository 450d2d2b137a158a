// The process on Windows: what a run needs at its start, breaks through the console's control
// handler, and its end.
#include <cstdlib>

#include "PreviewSetting.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

// What cmd.exe reports for a program ended by Ctrl+C.
constexpr UINT ControlCExit = 0xC000013A;

enum : LONG { NoBreak = 0, KeyBreak = 1, CloseBreak = 2 };
// The break recorded and not yet taken, and the first of the run; set by the handler's thread.
volatile LONG PendingBreak = NoBreak;
volatile LONG FirstBreak = NoBreak;

BOOL WINAPI RecordBreak(DWORD event) {
  const LONG kind = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? KeyBreak : CloseBreak;
  // A second break, while the first waits for its check or once it has been acted on (the pause
  // before the closing prompt), is the user who will not wait: the replacement is one step, so
  // nothing is lost.
  if (InterlockedCompareExchange(&FirstBreak, kind, NoBreak) != NoBreak) TerminateProcess(GetCurrentProcess(), ControlCExit);
  InterlockedExchange(&PendingBreak, kind);
  // Closing the window ends the process once this handler returns: the run's own steps are given
  // the time Windows allows (five seconds) to end it first.
  if (kind == CloseBreak) Sleep(4500);
  return TRUE;
}

// The memory a run needs at the least; with less, even raising an error could fail.
constexpr std::size_t StartReserve = 1 << 20;

bool MemoryToStart() {
  void* probe = std::malloc(StartReserve);
  const bool enough = probe != nullptr;
  std::free(probe);
  return enough;
}

}  // namespace

WindowsHost::WindowsHost() {
  // A drive without its medium answers as not ready instead of asking the user in a window.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ReadyToStart = MemoryToStart();
  if (!ReadyToStart) return;
  RawTail = TailOfCommandLine(GetCommandLineW());
  DWORD mode = 0;
  OutputIsConsole = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"ORVANDL_PREVIEW", value, 8);
  std::string narrow;
  for (DWORD at = 0; at < length && length < 8; ++at) narrow += value[at] < 0x80 ? static_cast<char>(value[at]) : '?';
  Preview = length > 0 && length < 8 && AsksForPreview(narrow.c_str());
}

WindowsHost::~WindowsHost() {
  for (HANDLE& handle : Working)
    if (handle) {
      DirectoryPaths.erase(handle);
      CloseHandle(handle);
    }
}

bool WindowsHost::StartWatching() {
  if (!ReadyToStart) return false;
  return SetConsoleCtrlHandler(RecordBreak, TRUE) != 0;
}

void WindowsHost::StopWatching() { SetConsoleCtrlHandler(RecordBreak, FALSE); }

BreakKind WindowsHost::TakeBreak() {
  const LONG kind = InterlockedExchange(&PendingBreak, NoBreak);
  if (kind == NoBreak) return BreakKind::None;
  // A closed window is a break that no one is left to answer a prompt for.
  return kind == KeyBreak ? BreakKind::Interrupt : BreakKind::Terminate;
}

void WindowsHost::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  ExitProcess(endedBy != BreakKind::None ? ControlCExit : exitCode);
}

}  // namespace orvandl
