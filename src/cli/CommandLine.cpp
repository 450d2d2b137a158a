// Splitting the command text into words; no quoting, no escapes.
#include "CommandLine.h"

#include <string>

namespace orvandl {

Text CommandText(DosServices& dos) {
  const std::string tail = dos.CommandTail();
  const std::size_t start = std::min(tail.find_first_not_of(' '), tail.size());
  const std::size_t end = std::min(tail.find_first_of(std::string_view("\r\0", 2), start), tail.size());
  std::string bytes = tail.substr(start, end - start);
  for (char& byte : bytes) byte = UpperAtoZ(byte);
  return Text(bytes);
}

void ParseCommandLine(Trap& trap, DosServices& dos, ArgWordsType& argWords) {
  trap.BreakCheck();
  const Text command = CommandText(dos);
  trap.BreakCheck();
  Int16 wordNumber = 0;
  bool inWord = false;
  for (std::size_t position = 1; position <= command.Length(); ++position) {
    trap.BreakCheck();
    const char byte = static_cast<char>(command.At(position));
    if (byte == ' ' || byte == '\t') {
      inWord = false;
      continue;
    }
    if (!inWord) {
      if (wordNumber == Int16(3)) return;
      ++wordNumber;
      inWord = true;
    }
    argWords[static_cast<std::size_t>(wordNumber.Get() - 1)].Append(byte);
  }
}

}  // namespace orvandl
