// Host lines: the language of the locale, and text made safe and legible for its output.
#include "HostLines.h"

#include <cstdio>

#include "Cp850.h"

namespace orvandl {
namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const unsigned char byte : bytes) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
}

bool IsControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

}  // namespace

std::string ShownText(std::string_view utf8, TextOutput output) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(utf8, at, character);
    const std::string_view bytes = utf8.substr(at, length ? length : 1);
    at += bytes.size();
    if (length == 0 || IsControl(character)) {
      AppendEscaped(out, bytes);
    } else if (output == TextOutput::Utf8) {
      out += bytes;
    } else if (const int byte = UnicodeToCp850(character); byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      AppendEscaped(out, bytes);
    }
  }
  return out;
}

HostLanguage LanguageOfLocale(const char* all, const char* messages, const char* lang) {
  for (const char* value : {all, messages, lang}) {
    if (!value || !*value) continue;
    std::string_view name(value);
    name = name.substr(0, name.find('.'));
    const bool french = name == "C" || name == "POSIX" || name.starts_with("fr");
    return french ? HostLanguage::French : HostLanguage::English;
  }
  return HostLanguage::French;
}

std::string HostLineBytes(std::string_view text, TextOutput output, std::string_view lineEnd) {
  std::string line = "orvandl: ";
  line += ShownText(text, output);
  line += lineEnd;
  return line;
}

}  // namespace orvandl
