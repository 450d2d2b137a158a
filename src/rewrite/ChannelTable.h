// Channels 1 to 255: files read as lines and written as lines, through 512-byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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
  DosServices& Dos;
  std::array<std::unique_ptr<Channel>, 256> Channels;
};

}  // namespace orvandl
