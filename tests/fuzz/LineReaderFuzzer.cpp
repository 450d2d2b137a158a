// The line reader against the byte-at-a-time reference, on any file. The first two bytes steer:
//   byte 0, bit 7  the file starts with 32,702 + (bits 0-6) ordinary bytes, so that its first
//                  line ends near the longest line a text may hold, in any of the ways a line ends
//   byte 1, bit n  line n (modulo 8) is read without asking AtEnd first
// the rest is the file. Every line equals the reference's, a line longer than 32,766 bytes
// raises 5, a read past the end raises 62, nothing else raises, and the lines written back are
// the reference's, each followed by CR LF. The form that the reading learns, with the rest of the
// file read for it, is the reference's too. A file without NUL is then read as Unix lines, which
// are the reference's and are written back as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChannelTable.h"
#include "FuzzCheck.h"
#include "NumberedError.h"
#include "ReferenceLines.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

constexpr std::size_t LongestLine = Text::MaxLength - 1;

std::int16_t ReadNext(ChannelTable& channels, Text& line) {
  try {
    channels.ReadLine(1, line);
    return 0;
  } catch (const NumberedError& error) {
    return error.Number;
  }
}

// The file read again as Unix lines, each written back with an LF when it had one.
void ReadUnixLines(SimulatedDos& dos, const std::string& file) {
  bool lastEnded = true;
  const std::vector<std::string> expected = ReferenceUnixLines(file, lastEnded);
  ChannelTable channels(dos);
  channels.OpenInput("C:\\IN.TXT", 1, LineEnds::Unix);
  channels.OpenOutput("C:\\UNIX.TXT", 2);
  std::size_t read = 0;
  for (; !channels.AtEnd(1); ++read) {
    Text line;
    const std::int16_t number = ReadNext(channels, line);
    Require(read < expected.size(), "no more Unix lines than the reference");
    if (expected[read].size() > LongestLine) {
      Require(number == 5, "a Unix line longer than 32,766 bytes raises 5");
      channels.CloseAll();
      return;
    }
    Require(number == 0 && line.Str() == expected[read], "each Unix line is the reference's");
    channels.WriteLine(2, line, channels.LineTerminated(1) ? Terminator::Lf : Terminator::None);
  }
  Require(read == expected.size(), "as many Unix lines as the reference");
  channels.CloseAll();
  Require(dos.FileBytes("C:\\UNIX.TXT") == JoinedUnixLines(expected, lastEnded), "Unix lines written back as they were");
}

}  // namespace
}  // namespace orvandl

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandl;
  if (size < 2) return 0;
  std::string file;
  if (data[0] & 0x80) file.assign(LongestLine - 64 + (data[0] & 0x7F), 'x');
  const std::uint8_t readsWithoutAsking = data[1];
  file.append(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::vector<std::string> expected = ReferenceLines(file);

  SimulatedDos dos;
  dos.AddFile("C:\\IN.TXT", file);
  ChannelTable channels(dos);
  channels.OpenInput("C:\\IN.TXT", 1);
  channels.OpenOutput("C:\\OUT.TXT", 2);
  std::size_t read = 0;
  for (;; ++read) {
    const bool ask = !(readsWithoutAsking >> (read % 8) & 1);
    if (ask && channels.AtEnd(1)) break;
    Text line;
    const std::int16_t number = ReadNext(channels, line);
    if (read == expected.size()) {
      Require(number == 62, "a read past the last line raises 62");
      break;
    }
    if (expected[read].size() > LongestLine) {
      Require(number == 5, "a line longer than 32,766 bytes raises 5");
      return 0;
    }
    Require(number == 0, "a line within its bound reads without an error");
    Require(line.Str() == expected[read], "each line is the reference's line");
    channels.WriteLine(2, line);
  }
  Require(read == expected.size(), "the reader gives as many lines as the reference");
  Require(channels.AtEnd(1) && channels.AtEnd(1), "the end, once met, holds");
  channels.ReadOnForForm(1);
  for (const bool utf8 : {true, false}) {
    const ReferenceForm reference = ReferenceFormOf(file, utf8);
    const FileForm form = channels.Facts(1).Form(utf8);
    Require(form.Binary == reference.Binary, "binary as the reference says");
    if (reference.Binary) continue;
    Require(form.Ends == (reference.Ends == 'D' ? LineEnds::Dos : reference.Ends == 'U' ? LineEnds::Unix : LineEnds::None),
            "the line ends the reference gives");
    Require((form.Encoding == TextEncoding::Utf8) == reference.Utf8, "the encoding the reference gives");
    Require(channels.Facts(1).MixedEnds() == reference.Mixed, "mixed line ends as the reference says");
  }
  channels.CloseAll();
  Require(dos.FileBytes("C:\\OUT.TXT") == JoinedLines(expected), "the lines written back are the reference's with CR LF");
  Require(dos.OpenHandles() == 0, "CloseAll leaves no handle open");
  if (file.find('\0') == std::string::npos) ReadUnixLines(dos, file);
  return 0;
}
