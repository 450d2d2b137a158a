// The lines are taken by the line reader itself, so that they are counted as a rewrite takes them.
#include "LongLines.h"

#include <algorithm>

#include "ChannelTable.h"

namespace orvandl {

std::optional<LongLine> FirstLongLine(DosServices& dos, const Text& file) {
  constexpr int Channel = 1;
  ChannelTable channels(dos);
  channels.OpenInput(file, Channel);
  std::size_t number = 0;
  Text piece;
  while (!channels.AtEnd(Channel)) {
    if (const std::string_view lines = channels.PlainLines(Channel); !lines.empty()) {
      number += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\r'));
      channels.TakePlainLines(Channel, lines.size());
      continue;
    }
    ++number;
    LongLine line{number, 0, false};
    bool goesOn = true;
    while (goesOn) {
      goesOn = channels.ReadLinePiece(Channel, piece);
      line.Length += piece.Length();
      line.HoldsLf = line.HoldsLf || piece.View().find('\n') != std::string_view::npos;
    }
    if (line.Length > Text::MaxLength - 1) {
      channels.CloseAll();
      return line;
    }
  }
  channels.CloseAll();
  return std::nullopt;
}

}  // namespace orvandl
