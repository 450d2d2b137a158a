// The language of the host's own lines: French as the program's, or English.
#pragma once

namespace orvandl {

// From the first non-empty of LC_ALL, LC_MESSAGES and LANG (null when unset): French when that
// value, up to its first ".", is C or POSIX or begins with "fr", and when none is set; English
// otherwise.
bool FrenchHostLines(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace orvandl
