// Splitting the file specification into the directory prefix and the search pattern.
#pragma once

#include "Text.h"

namespace orvandl {

// Sets dirPrefix from fileSpec, and may append "\" to fileSpec, which is then the pattern. Looks
// only at the characters, never at the disk.
void SplitFileSpec(Text& fileSpec, Text& dirPrefix);

}  // namespace orvandl
