// The host's own lines: in the user's language, shown in the encoding of where they go.
#pragma once

#include <string>
#include <string_view>

#include "ServiceWords.h"

namespace orvandl {

// What an output can show: UTF-8 text, or code page 850 bytes.
enum class TextOutput : std::uint8_t { Utf8, Cp850 };

// UTF-8 text as an output shows it: each character it can show as itself (for CP850, as its
// byte); every other byte as \xHH: control characters, bytes that are not valid UTF-8, and for
// CP850 the bytes of a character without a CP850 form. So no name can move the cursor or change
// a terminal's settings, and every byte of it can still be told.
std::string ShownText(std::string_view utf8, TextOutput output);

// The language of the host's lines for the locale settings, each null or its value: the first
// non-empty of LC_ALL, LC_MESSAGES and LANG decides. French when, up to its first ".", it is C or
// POSIX or begins with "fr", and when none is set; English otherwise.
HostLanguage LanguageOfLocale(const char* all, const char* messages, const char* lang);

// The bytes of one host line: "orvandl: ", the text shown for the output, the line end.
std::string HostLineBytes(std::string_view text, TextOutput output, std::string_view lineEnd);

}  // namespace orvandl
