// The command text and its three words.
#pragma once

#include <array>

#include "DosServices.h"
#include "ErrorTrap.h"
#include "Text.h"

namespace orvandl {

// The three command-line words: 1 the search text, 2 the replacement, 3 the file specification.
using ArgWordsType = std::array<Text, 3>;

// The command tail with its leading blanks skipped, ending before the first CR or NUL, a to z raised.
// Raises 5 when it is longer than the longest text.
Text CommandText(DosServices& dos);

// Appends the words of the command text to argWords: a word is a run of bytes other than blank
// and tab; a fourth word ends the scan.
void ParseCommandLine(Trap& trap, DosServices& dos, ArgWordsType& argWords);

// The same words in the UTF-8 bytes that the user typed, appended to utf8Words, when the command
// line came as UTF-8: the tail taken as CommandText takes it and split as ParseCommandLine splits
// it. False, and nothing appended, when it came otherwise. Raises 5 for a word longer than the
// longest text.
bool ParseUtf8Words(Trap& trap, DosServices& dos, ArgWordsType& utf8Words);

}  // namespace orvandl
