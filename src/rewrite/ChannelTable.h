// Channels 1 to 255: files read as lines and written as lines, through 512-byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "DosServices.h"
#include "Text.h"

namespace orvandl {

class ChannelTable {
 public:
  explicit ChannelTable(DosServices& dos);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void OpenInput(const Text& name, int channel);
  void OpenOutput(const Text& name, int channel);
  bool AtEnd(int channel);
  // The next line, without its terminator.
  Text ReadLine(int channel);
  // The text followed by CR LF.
  void WriteLine(int channel, const Text& text);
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
  void Put(int channel, Channel& open, std::string_view bytes);
  WriteResult WriteBytes(DosHandle handle, const std::uint8_t* bytes, std::uint16_t count);
  WriteResult FlushBuffer(Channel& channel);
  void RaiseOnWriteFailure(int channel, const WriteResult& result, OnRefusal onRefusal);

  DosServices& Dos;
  // Indexed by channel number; entry 0 is never used.
  std::array<std::unique_ptr<Channel>, 256> Channels;
};

}  // namespace orvandl
