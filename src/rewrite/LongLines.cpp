// The lines are taken by the line reader itself, so that they are counted as a rewrite takes them.
#include "LongLines.h"

#include <algorithm>

#include "ChannelTable.h"

namespace orvandl {

namespace {

constexpr int Channel = 1;

// The file's line ends, learned as the rewrite learns them: from all its bytes.
LineEnds LineEndsOf(DosServices& dos, const Text& file) {
  ChannelTable channels(dos);
  channels.OpenInput(file, Channel);
  channels.ReadOnForForm(Channel);
  const LineEnds ends = channels.Facts(Channel).Form(false).Ends;
  channels.CloseAll();
  return ends;
}

}  // namespace

std::optional<LongLine> FirstLongLine(DosServices& dos, const Text& file) {
  const LineEnds ends = LineEndsOf(dos, file);
  const char lineEnd = ends == LineEnds::Dos ? '\r' : '\n';
  ChannelTable channels(dos);
  channels.OpenInput(file, Channel, ends);
  std::size_t number = 0;
  Text piece;
  while (!channels.AtEnd(Channel)) {
    if (const std::string_view lines = channels.PlainLines(Channel); !lines.empty()) {
      number += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), lineEnd));
      channels.TakePlainLines(Channel, lines.size());
      continue;
    }
    ++number;
    LongLine line{number, 0, false};
    bool morePieces = true;
    while (morePieces) {
      morePieces = channels.ReadLinePiece(Channel, piece);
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
