// The services of the process itself, which the DOS services and the host primitives beneath
// them both give: a host gives them as they stand, and the DOS layer passes them on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ServiceWords.h"

namespace orvandl {

// The services of the process itself: its start and end, its command tail, the console, the
// keyboard and breaks. Each host's primitives give them as they stand (see HostPrimitives.h).
class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // --- Start and end of the process ---

  // Takes over break handling and the process's environment. False when that cannot be done; the
  // program then ends with its start-up report.
  virtual bool StartWatching() = 0;
  // Gives back what StartWatching took over.
  virtual void StopWatching() = 0;
  // Ends the process with the exit code, or, after a break, by the signal that caused it.
  [[noreturn]] virtual void EndProcess(std::uint8_t exitCode, BreakKind endedBy) = 0;

  // --- Command tail ---

  // Holds the host's own form of the command line against what a command tail can carry, and
  // tells the user on standard error. False, after one line, when an argument would be lost or
  // split by the joining; true otherwise, after a warning line when words past the third will be
  // ignored. A host whose command line is a tail already answers true and says nothing.
  virtual bool CheckCommandTail() = 0;
  // The text typed after the command name, CP850 bytes as a DOS keyboard would deliver them, not
  // yet normalised (no case change, nothing left out).
  virtual std::string CommandTail() = 0;
  // The same text in the UTF-8 bytes the user typed, when the command line came as UTF-8 (on
  // POSIX the locale's character set is UTF-8; on Windows always); nothing when it came otherwise.
  // Its blanks, tabs, CRs and NULs are CommandTail's, one for one.
  virtual std::optional<std::string> Utf8CommandTail() = 0;

  // --- Console and keyboard ---

  // Writes bytes at the cursor (CP850; shown as their glyphs on a terminal). A failed write is ignored.
  virtual void ConsoleWrite(std::string_view bytes) = 0;
  // True when standard input or standard output is not the console.
  virtual bool ConsoleRedirected() = 0;
  // The first break recorded since the last call, or None; each break is reported once.
  virtual BreakKind TakeBreak() = 0;
  // Discards keys already typed.
  virtual void FlushKeyboard() = 0;
  // The closing prompt's wait: a short pause, the keys already typed discarded, one key read
  // without echo, the keys typed since discarded. Leaves the console as it found it.
  virtual void WaitForKey() = 0;
  // Writes one line on standard error in the host's own voice: "orvandl: ", then the text in the
  // user's language, then a line end. Both texts are UTF-8; the host picks one and encodes it.
  virtual void HostLine(std::string_view french, std::string_view english) = 0;
  // The language HostLine picks, for the host's own words that go to standard output.
  virtual HostLanguage UserLanguage() = 0;
  // True when standard error is read as UTF-8: under a UTF-8 locale, or on a console that shows
  // every character.
  virtual bool ErrorsInUtf8() = 0;
  // One line of a preview's changes on standard error, as it is (UTF-8 when ErrorsInUtf8 says
  // so, bytes otherwise), then LF, as the lines of a diff end. A failed write is ignored.
  virtual void ChangeLine(std::string_view line) = 0;

  // --- Environment ---

  // True when the environment asks for a preview: ORVANDL_PREVIEW is exactly "1".
  virtual bool PreviewAsked() = 0;
};

}  // namespace orvandl
