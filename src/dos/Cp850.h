// Code page 850 and UTF-8: the console's glyphs, the command tail, host file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvandl {

// The CP850 bytes as UTF-8 text: each byte as the character it stands for, bytes below 20h and
// 7Fh as themselves.
std::string Cp850ToUtf8(std::string_view bytes);

// UTF-8 text as CP850 bytes, as a DOS keyboard would deliver it: a sequence that is not valid
// UTF-8, or a character without a CP850 form, keeps its bytes.
std::string Utf8ToCp850(std::string_view utf8);

// The CP850 byte of a character, or -1 when it has none.
int UnicodeToCp850(char32_t character);

// Decodes the UTF-8 sequence that starts at text[at], strictly (RFC 3629: no overlong forms, no
// surrogates); its length, or 0 when it is not valid.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& character);

// Appends the UTF-8 sequence of a character.
void AppendUtf8(std::string& out, char32_t character);

}  // namespace orvandl
