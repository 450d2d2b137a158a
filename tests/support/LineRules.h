// The line rules taken one byte at a time, which the reader must give however it scans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandl {

inline std::vector<std::string> ReferenceLines(std::string_view bytes) {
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
    lines.push_back(line);
  }
  return lines;
}

// The lines as the writer puts them: each followed by CR LF.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace orvandl
