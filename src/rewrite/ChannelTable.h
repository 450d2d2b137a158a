// Channels 1 to 255: files read as lines and written as lines, through block buffers (512 bytes
// on DOS; as large as the host asks).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "DosServices.h"
#include "Text.h"

namespace orvandl {

// How a line read ended: CR LF, a CR alone, or none (the end of text came first); LF is the end
// a Unix line has.
enum class LineEnd : std::uint8_t { CrLf, Cr, Lf, None };

class ChannelTable {
 public:
  explicit ChannelTable(DosServices& dos);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void OpenInput(const Text& name, int channel);
  void OpenOutput(const Text& name, int channel);
  // The refusals OpenOutput would meet, raised as it raises them, without opening anything or
  // taking the channel (a preview).
  void CheckOutput(const Text& name, int channel);
  bool AtEnd(int channel);
  // The next line, without its terminator.
  Text ReadLine(int channel);
  // The same, into the caller's text, whose storage is reused from line to line.
  void ReadLine(int channel, Text& line);
  // How the line that ReadLine took last ended.
  LineEnd LastLineEnd(int channel);
  // Once AtEnd: the bytes from the first 1Ah to the file's end, which no line holds, counted by
  // reading on; first receives up to shown of them. 0 for a file that has no 1Ah.
  std::uint64_t BytesAfterText(int channel, std::string& first, std::size_t shown);
  // Reading for a search alone: as ReadLine, but a line longer than a text can hold comes in
  // pieces of at most 32,766 bytes instead of raising 5. True while the line goes on; the next
  // call then gives its next piece.
  bool ReadLinePiece(int channel, Text& piece);
  // The common case taken whole: the lines from the next one on that lie complete in the
  // channel's buffer as plain bytes, each ended by CR LF and holding no NUL, no 1Ah and no LF or
  // CR of its own, as they stand in the buffer (empty when the next line is not such a line). They
  // stay valid until the channel is next used, and PlainLineSlack bytes after them may be read.
  // Nothing is taken yet: TakePlainLines takes their first bytes, ending at a line end, as
  // ReadLine would take those lines one by one.
  std::string_view PlainLines(int channel);
  void TakePlainLines(int channel, std::size_t bytes);
  static constexpr std::size_t PlainLineSlack = 16;
  // The text followed by CR LF.
  void WriteLine(int channel, const Text& text);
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
  bool ByteAvailable(Channel& channel);
  bool TakeLine(Channel& channel, Text& line);
  enum class LongText : std::uint8_t { WrittenDirectly, Buffered };
  void Put(int channel, Channel& open, std::string_view bytes, LongText longText = LongText::WrittenDirectly);
  WriteResult WriteBytes(DosHandle handle, const std::uint8_t* bytes, std::uint16_t count);
  WriteResult FlushBuffer(Channel& channel);
  void RaiseOnWriteFailure(int channel, const WriteResult& result, OnRefusal onRefusal);

  DosServices& Dos;
  // The block size of every channel's buffer and transfers.
  std::uint16_t BlockSize;
  // Indexed by channel number; entry 0 is never used.
  std::array<std::unique_ptr<Channel>, 256> Channels;
};

}  // namespace orvandl
