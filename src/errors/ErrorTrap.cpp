// The trap's handler, the fatal report, the break check and the end steps.
#include "ErrorTrap.h"

#include <cstdlib>
#include <new>
#include <string>

#include "ErrorText.h"

namespace orvandl {
namespace {

[[noreturn]] void EndProcess(DosServices& dos, std::uint8_t exitCode, BreakKind endedBy) {
  dos.EndProcess(exitCode, endedBy);
  std::abort();  // the services never come back from ending the process
}

}  // namespace

void PrintLine(DosServices& dos, const Text& line) {
  dos.ConsoleWrite(line.View());
  dos.ConsoleWrite("\r\n");
}

void Trap::ArmErrorTrap(ChannelCloser closeAll, DetailWriter explain) {
  CloseAll = std::move(closeAll);
  Detail = std::move(explain);
  Armed = true;
  Running = true;
  CurrentError = 0;
}

void Trap::ErrorTrap(const NumberedError& error) {
  CurrentError = error.Number;
  if (!Running || !Armed || TrapBusy) FatalEnd(error);
  TrapBusy = true;
  try {
    BreakCheck();
    const Text line = Text("L'erreur suivante c'est produite: ") + ErrorText(ErrorNumber()) + Text(".");
    BreakCheck();
    PrintLine(Dos, line);
    BreakCheck();
    ExplainError(ErrorNumber());
    BreakCheck();
    EndProgram(ExitStatus::Refused);
  } catch (const NumberedError& inner) {
    CurrentError = inner.Number;
    FatalEnd(inner);
  }
}

void Trap::BreakCheck() {
  const BreakKind kind = Dos.TakeBreak();
  if (kind == BreakKind::None) return;
  Dos.FlushKeyboard();
  Dos.ConsoleWrite("*Rupture*");
  // A break by the key waits for a key at the end; one sent by another program must not.
  PromptWanted = PromptWanted || kind == BreakKind::Interrupt;
  Finish(kind);
}

void Trap::EndProgram(ExitStatus status) {
  ExitCode = static_cast<std::uint8_t>(status);
  Finish(BreakKind::None);
}

// No detail line: a program that cannot start may have no memory to build one.
void Trap::StartupFailure() {
  Dos.ConsoleWrite("\r\nerreur d'ex\x82" "cution R6009\r\n- Initialisation du syst\x8Ame impossible\r\n");
  EndProcess(Dos, 255, BreakKind::None);
}

void Trap::Explain(const std::function<void()>& detail) {
  if (!detail) return;
  try {
    detail();
  } catch (const NumberedError&) {
  } catch (const std::bad_alloc&) {
  }
}

void Trap::ExplainError(std::int16_t number) {
  if (Detail) Explain([&] { Detail(number); });
}

void Trap::FatalEnd(const NumberedError& error) {
  WriteFatalReport(error);
  ExplainError(error.Number);
  Finish(BreakKind::None);
}

void Trap::WriteFatalReport(const NumberedError& error) {
  ExitCode = 255;
  PromptWanted = true;
  std::string report = "\r\n";
  report += ErrorTextBytes(error.Number);
  report += " dans ligne Pas de num\x82ro de ligne dans module ORVANDL  \x85 l'adresse ";
  report += FaultAddress(error.Site);
  report += "\r\n";
  Dos.ConsoleWrite(report);
}

void Trap::Finish(BreakKind endedBy) {
  Running = false;
  // A channel whose flush fails is released before the error comes, so this ends.
  while (CloseAll) {
    try {
      CloseAll();
      break;
    } catch (const NumberedError& error) {
      CurrentError = error.Number;
      WriteFatalReport(error);
      ExplainError(error.Number);
    }
  }
  if (PromptWanted && !Dos.ConsoleRedirected()) {
    Dos.ConsoleWrite("\r\nAppuyez sur une touche pour retourner au syst\x8Ame");
    Dos.WaitForKey();
    Dos.ConsoleWrite("\r\n");
  }
  Dos.StopWatching();
  EndProcess(Dos, ExitCode, endedBy);
}

}  // namespace orvandl
