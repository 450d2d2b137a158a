// The command-line splitter on any command tail: the words are the first three runs of bytes
// other than blank and tab in the command text, and a text too long for a Text is the only
// thing that raises, with 5.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "FuzzCheck.h"
#include "NumberedError.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

// The command text built afresh: leading blanks skipped, cut at the first CR or NUL, a to z raised.
std::string ExpectedCommandText(std::string_view tail) {
  std::size_t next = 0;
  while (next < tail.size() && tail[next] == ' ') ++next;
  std::string text;
  for (; next < tail.size() && tail[next] != '\r' && tail[next] != '\0'; ++next)
    text += tail[next] >= 'a' && tail[next] <= 'z' ? static_cast<char>(tail[next] - 0x20) : tail[next];
  return text;
}

std::array<std::string, 3> ExpectedWords(std::string_view text) {
  std::array<std::string, 3> words;
  std::size_t word = 0;
  std::size_t next = 0;
  while (word < words.size()) {
    next = text.find_first_not_of(" \t", next);
    if (next == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t", next), text.size());
    words[word++] = text.substr(next, end - next);
    next = end;
  }
  return words;
}

}  // namespace
}  // namespace orvandl

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandl;
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const std::string text = ExpectedCommandText(tail);
  SimulatedDos dos;
  dos.SetCommandTail(tail);
  Trap trap(dos);
  ArgWordsType words;
  try {
    ParseCommandLine(trap, dos, words);
  } catch (const NumberedError& error) {
    Require(error.Number == 5, "the splitter raises nothing but 5");
    Require(text.size() > Text::MaxLength, "only a command text longer than the longest text raises");
    return 0;
  }
  Require(text.size() <= Text::MaxLength, "a command text longer than the longest text raises 5");
  Require(CommandText(dos).Str() == text, "the command text is the tail without leading blanks, cut, a to z raised");

  const std::array<std::string, 3> expected = ExpectedWords(text);
  std::size_t wordBytes = 0;
  for (std::size_t n = 0; n < words.size(); ++n) {
    const std::string& word = words[n].Str();
    Require(word == expected[n], "the words are the first three runs of bytes other than blank and tab");
    Require(word.find_first_of(" \t") == std::string::npos, "no word holds a blank or a tab");
    for (char c : word) Require(c < 'a' || c > 'z', "no word holds a letter a to z in lower case");
    Require(n == 0 || !words[n - 1].Empty() || word.empty(), "an empty word is followed by empty words only");
    wordBytes += word.size();
  }
  Require(wordBytes <= text.size(), "the words hold no more bytes than the command text");
  return 0;
}
