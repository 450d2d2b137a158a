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
  // The same two words in the UTF-8 bytes that the user typed, when the command line came as
  // UTF-8; both null otherwise.
  const Text* Utf8SearchText = nullptr;
  const Text* Utf8ReplaceText = nullptr;
};

// The number of changed lines; 0 for a file left untouched and for a leftover work file deleted.
// The file's form decides which words count and how its lines are read and written: a binary
// file is never written, and is named on standard error when the DOS rules would have found the
// search text in it; a file of DOS lines that also holds an LF alone is named there too.
Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job);

// Deletes every plain file that matches name. Raises 53, 55, 64, 68, 75 and device failures.
void DeleteFile(DosServices& dos, const ChannelTable& channels, const Text& name);

// What a preview knows of the run so far.
struct PreviewState {
  // A file of the folder was rewritten, which took over any leftover work file there.
  bool FolderRewritten = false;
};

// What RewriteFile would do, done without writing: the same search, the same decision of the
// file's form (a binary named alike), the same number of changed lines, and the same errors raised
// at the same steps, so far as they can be told without writing (the checks of the work file's
// opening and of the replacement, lines too long, too many changed lines). The changes go to
// standard error as a unified diff; a leftover work file is left where it is and said to be one.
// No file is opened for writing, and no work file is made, removed or locked.
Int16 PreviewRewrite(DosServices& dos, ChannelTable& channels, const RewriteJob& job, PreviewState& state);

}  // namespace orvandl
