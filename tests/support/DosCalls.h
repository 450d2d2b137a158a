// The services by kind, as the layers over the simulated DOS fail them and log them, and the one
// spelling of a path by which those layers and the simulated DOS compare paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvandl {

// The console's output and the polls (CommandTail, ConsoleRedirected, TakeBreak) have no kind:
// no test fails them, and a log of them would drown the calls that tell what a run did.
enum class DosCall : std::uint8_t {
  StartWatching,
  StopWatching,
  EndProcess,
  CheckCommandTail,
  FlushKeyboard,
  WaitForKey,
  CurrentDrive,
  DriveFreeSpace,
  CurrentDirectory,
  SetTransferArea,
  FindFirst,
  FindNext,
  Open,
  Reread,
  Create,
  Read,
  Write,
  Close,
  Delete,
  Replace,
};

// a to z raised, "/" as "\", a doubled separator as one: "c:/jeux//a.ini" is "C:\JEUX\A.INI".
std::string PathKey(std::string_view path);

}  // namespace orvandl
