// Channels 1 to 255: files read as lines and written as lines, through block buffers (512 bytes
// on DOS; as large as the host asks).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ByteScan.h"
#include "DosServices.h"
#include "FileForm.h"
#include "QualifyPath.h"
#include "Text.h"

namespace orvandl {

// What WriteLine puts after a line.
enum class Terminator : std::uint8_t { CrLf, Lf, None };

// How a line read ended: CR LF or a CR alone (DOS lines), LF (Unix lines), or none (the end of
// text came first).
enum class LineEnd : std::uint8_t { CrLf, Cr, Lf, None };

class ChannelTable {
 public:
  explicit ChannelTable(DosServices& dos);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // A check made before every block that an input channel reads, so that a break is acted on
  // within a block however long a line goes on.
  void CheckBreaksWith(std::function<void()> breakCheck) { BlockCheck = std::move(breakCheck); }

  // Lines are read by the rules of ends: DOS lines (CR ends a line, an LF is kept in it, NUL
  // bytes are dropped), or Unix lines for Unix and None (an LF ends a line and is not kept, a CR
  // is an ordinary byte, NUL bytes are dropped). Both end at the first 1Ah.
  void OpenInput(const Text& name, int channel, LineEnds ends = LineEnds::Dos);
  void OpenOutput(const Text& name, int channel);
  // The same for a name qualified already, which is not qualified again.
  void OpenInput(const QualifiedName& name, int channel, LineEnds ends = LineEnds::Dos);
  void OpenOutput(const QualifiedName& name, int channel);
  // An input channel open on name made to read it again from its start by the rules of ends, as
  // OpenInput would open it now: its own file, rewound, when the name still gives that file;
  // otherwise the channel is closed and the name opened again, with the errors of OpenInput.
  void ReopenInput(const QualifiedName& name, int channel, LineEnds ends);
  // The refusals OpenOutput would meet, raised as it raises them, without opening anything or
  // taking the channel (a preview).
  void CheckOutput(const Text& name, int channel);
  bool AtEnd(int channel);
  // The next line, without its terminator, into the caller's text, whose storage is reused from
  // line to line.
  void ReadLine(int channel, Text& line);
  // Reading for a search alone: as ReadLine, but a line longer than a text can hold comes in
  // pieces of at most 32,766 bytes instead of raising 5. True while the line goes on; the next
  // call then gives its next piece.
  bool ReadLinePiece(int channel, Text& piece);
  // Whether the line read last came with its terminator (a CR, or for Unix lines an LF); false
  // for a last line that the end of text ended.
  bool LineTerminated(int channel);
  // How the line read last ended.
  LineEnd LastLineEnd(int channel);
  // The common case taken whole: the lines from the next one on that lie complete in the
  // channel's buffer as plain bytes, each ended by CR LF (by LF for Unix lines) and holding no
  // NUL, no 1Ah and no LF or CR of its own, as they stand in the buffer (empty when the next line
  // is not such a line). They stay valid until the channel next reads a block, and PlainLineSlack
  // bytes after them may be read. Nothing is taken yet: TakePlainLines takes their first bytes,
  // ending at a line end, as ReadLine would take those lines one by one.
  std::string_view PlainLines(int channel);
  // The same, found in one pass with the places where the pair begins in them (as positions in
  // the lines given), for a search that looks at those alone.
  std::string_view PlainLines(int channel, const PairSpec& pair, PairPlaces& places);
  void TakePlainLines(int channel, std::size_t bytes);
  static constexpr std::size_t PlainLineSlack = PlainScanSlack;
  // What the bytes that an input channel's lines took so far show of the file's form.
  const FormFacts& Facts(int channel);
  // Takes the rest of the file for its form alone, the bytes from its first 1Ah on included; no
  // line is read from the channel afterwards. Stops as soon as the file is known to be binary.
  void ReadOnForForm(int channel);
  // Once ReadOnForForm has taken the rest after the last line: how many bytes it took, those from
  // the first 1Ah on, which no line holds; first receives up to shown of them.
  std::uint64_t BytesAfterText(int channel, std::string& first, std::size_t shown);
  // The text followed by the terminator.
  void WriteLine(int channel, const Text& text, Terminator terminator = Terminator::CrLf);
  // Lines that PlainLines gave, written as WriteLine writes each of them.
  void CopyPlainLines(int channel, std::string_view lines);
  // Flushes and closes every open channel.
  void CloseAll();
  // True when a channel is open on the qualified path.
  bool IsOpenOn(const Text& qualifiedPath) const;

  struct Channel;

 private:
  enum class Mode : std::uint8_t { Input, Output };
  // What becomes of a channel whose write failed; a short write always frees it.
  enum class OnRefusal : std::uint8_t { KeepChannel, FreeChannel };
  struct WriteResult;

  void AddChannel(int channel, Mode mode, DosHandle handle, Text name);
  Channel& OpenChannel(int channel);
  Channel& InputChannel(int channel);
  // Keeps where the plain lines found from the channel's position end.
  static void KeepPlainLines(Channel& open, std::size_t length, bool high);

  std::uint16_t ReadBlock(Channel& channel);
  bool ByteAvailable(Channel& channel);
  bool TakeLine(Channel& channel, Text& line);
  void EndLineAtCr(Channel& channel);
  enum class LongText : std::uint8_t { WrittenDirectly, Buffered };
  void Put(int channel, Channel& open, std::string_view bytes, LongText longText = LongText::WrittenDirectly);
  WriteResult WriteBytes(DosHandle handle, const std::uint8_t* bytes, std::uint16_t count);
  WriteResult FlushBuffer(Channel& channel);
  void RaiseOnWriteFailure(int channel, const WriteResult& result, OnRefusal onRefusal);

  DosServices& Dos;
  std::function<void()> BlockCheck;
  // The block size of every channel's buffer and transfers.
  std::uint16_t BlockSize;
  // Indexed by channel number; entry 0 is never used.
  std::array<std::unique_ptr<Channel>, 256> Channels;
  // No channel above this number is open, so that a look at every channel visits a few.
  int HighestOpen = 0;
};

}  // namespace orvandl
