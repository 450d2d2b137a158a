// The pass over the plain files that match a pattern, one name per call.
#pragma once

#include "DosServices.h"
#include "QualifyPath.h"
#include "Text.h"

namespace orvandl {

class FileEnumerator {
 public:
  explicit FileEnumerator(DosServices& dos) : Dos(dos) {}

  // Starts a new search, abandoning a running one; the bare name of the first matching plain
  // file, or the empty text. Raises 64 and 68 from the qualification, and device failures.
  Text FirstMatch(const Text& pattern);
  // The next bare name of the running search, or the empty text. Raises 5 when no search runs.
  Text NextMatch();
  // The pattern of the last FirstMatch as it was qualified: the folder its names are in.
  const QualifiedName& Searched() const { return SearchedFor; }

 private:
  DosServices& Dos;
  QualifiedName SearchedFor;
  // The search position must outlive the rewriter's own searches, so it lives in SearchRecord.
  SearchBlock SearchRecord;
  bool SearchActive = false;
};

}  // namespace orvandl
