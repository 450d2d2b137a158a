// Splitting the file specification into the directory prefix and the search pattern.
#pragma once

#include "Text.h"

namespace orvandl {

// Sets dirPrefix from fileSpec, and may append "\" to fileSpec, which is then the pattern. Looks
// only at the characters, never at the disk.
void SplitFileSpec(Text& fileSpec, Text& dirPrefix);

// True when a bare name put after dirPrefix names a file of the prefix's directory: the prefix is
// empty or ends in "\", "/" or ":". One that a drive letter left unterminated (C:\JEUX) would
// be joined to the name instead.
bool TakesBareNames(const Text& dirPrefix);

}  // namespace orvandl
