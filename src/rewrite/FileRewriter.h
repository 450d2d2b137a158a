// One file searched and, when the search text is in it, rewritten through the work file.
#pragma once

#include "ChannelTable.h"
#include "DosServices.h"
#include "Int16.h"
#include "Text.h"

namespace orvandl {

struct RewriteJob {
  const Text& CurrentFile;
  const Text& DirPrefix;
  const Text& SearchText;
  const Text& ReplaceText;
};

// The number of changed lines; 0 for a file left untouched and for a leftover work file deleted.
Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job);

// Deletes every plain file that matches name. Raises 53, 55, 64, 68, 75 and device failures.
void DeleteFile(DosServices& dos, const ChannelTable& channels, const Text& name);

}  // namespace orvandl
