// What a rewrite would do to one file, done without writing, its changes shown as a unified diff.
#pragma once

#include "ChannelTable.h"
#include "DosServices.h"
#include "FileRewriter.h"
#include "Int16.h"

namespace orvandl {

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
