// Deliberately plain: one byte, one decision, so that it can judge the reader's bulk scan.
#include "ReferenceLines.h"

#include "Cp850.h"

namespace orvandl {

// Splits bytes into lines and classifies a file by plain loops, giving expected results to compare
// a faster reader with. The DOS and Unix splitters both stop at the first 1Ah, and each has a
// joining function that writes its lines back with their ends. ReferenceFormOf settles binary
// first and judges line ends and UTF-8 only on the text before that 1Ah.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t next = 0;
  while (next < bytes.size()) {
    std::string line;
    bool afterLf = false;
    while (next < bytes.size()) {
      const char byte = bytes[next++];
      if (byte == '\n') {
        line += byte;
        afterLf = true;
      } else if (byte == '\0') {
        afterLf = false;
      } else if (byte == '\r' && !afterLf) {
        if (next < bytes.size() && bytes[next] == '\n') ++next;
        break;
      } else {
        line += byte;
        afterLf = false;
      }
    }
    // Also reached when the bytes run out, so a last line without a CR is kept, while a final CR
    // adds no empty line.
    lines.push_back(line);
  }
  return lines;
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> ReferenceUnixLines(std::string_view bytes, bool& lastEnded) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  // Stays true for empty input, which gives no lines.
  lastEnded = true;
  std::string line;
  for (std::size_t next = 0; next < bytes.size(); ++next) {
    if (bytes[next] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += bytes[next];
    }
  }
  // "a", LF, "b" gives two lines and lastEnded false; with a final LF, line is empty here and
  // lastEnded stays true.
  if (!line.empty()) {
    lines.push_back(line);
    lastEnded = false;
  }
  return lines;
}

std::string JoinedUnixLines(const std::vector<std::string>& lines, bool lastEnded) {
  std::string bytes;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    bytes += lines[index];
    if (index + 1 < lines.size() || lastEnded) bytes += '\n';
  }
  return bytes;
}

bool ValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(bytes, at, character);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

ReferenceForm ReferenceFormOf(std::string_view bytes, bool utf8CommandLine) {
  ReferenceForm form;
  // Without a 1Ah, find gives npos and the minimum makes end the full size, so the test for bytes
  // after it cannot hold.
  const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at)
    if (bytes[at] == '\0' || (at > end && bytes[at] != '\x1A')) form.Binary = true;
  if (form.Binary) return form;
  const std::string_view text = bytes.substr(0, end);
  bool cr = false, lf = false, loneLf = false, high = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    cr = cr || byte == '\r';
    lf = lf || byte == '\n';
    loneLf = loneLf || (byte == '\n' && (at == 0 || text[at - 1] != '\r'));
    high = high || byte >= 0x80;
  }
  // A single CR is enough for 'D', even among lone LFs; Mixed then records those.
  form.Ends = cr ? 'D' : lf ? 'U' : 'N';
  form.Mixed = cr && loneLf;
  form.Utf8 = utf8CommandLine && ValidUtf8(text) && (high || !cr);
  return form;
}

}  // namespace orvandl
