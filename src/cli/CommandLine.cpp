// Splitting the command text into words; no quoting, no escapes.
#include "CommandLine.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvandl {

namespace {

// Leading blanks skipped, the rest up to the first CR or NUL, a to z raised.
std::string Normalised(const std::string& tail) {
  // A search that finds nothing gives npos, which min turns into the tail's size, so a tail of
  // blanks alone yields an empty text. "  foo bar" and a CR give start 2, end 9 and "FOO BAR".
  const std::size_t start = std::min(tail.find_first_not_of(' '), tail.size());
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
  const std::size_t end = std::min(tail.find_first_of(std::string_view("\r\0", 2), start), tail.size());
  std::string bytes = tail.substr(start, end - start);
  for (char& byte : bytes) byte = UpperAtoZ(byte);
  return bytes;
}

void SplitWords(Trap& trap, std::string_view command, ArgWordsType& words) {
  trap.BreakCheck();
  Int16 wordNumber = 0;
  bool inWord = false;
  for (const char byte : command) {
    trap.BreakCheck();
    if (byte == ' ' || byte == '\t') {
      inWord = false;
      continue;
    }
    if (!inWord) {
      // With three words begun, the next one returns here, before the index below could reach 3,
      // past the array's end.
      if (wordNumber == Int16(3)) return;
      ++wordNumber;
      inWord = true;
    }
    words[static_cast<std::size_t>(wordNumber.Get() - 1)].Append(byte);
  }
}

}  // namespace

Text CommandText(DosServices& dos) { return Text(Normalised(dos.CommandTail())); }

void ParseCommandLine(Trap& trap, DosServices& dos, ArgWordsType& argWords) {
  trap.BreakCheck();
  const Text command = CommandText(dos);
  SplitWords(trap, command.View(), argWords);
}

bool ParseUtf8Words(Trap& trap, DosServices& dos, ArgWordsType& utf8Words) {
  trap.BreakCheck();
  const std::optional<std::string> tail = dos.Utf8CommandTail();
  if (!tail) return false;
  // Split straight from the string, not through a Text as in ParseCommandLine, so the length limit
  // falls on each word and not on the whole tail.
  SplitWords(trap, Normalised(*tail), utf8Words);
  return true;
}

}  // namespace orvandl
