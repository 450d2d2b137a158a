// Each call selects SearchRecord again, since the rewriter's own searches select blocks of their own.
#include "FileEnumerator.h"

#include <string>

#include "DiskErrors.h"
#include "NumberedError.h"
#include "QualifyPath.h"

namespace orvandl {

Text FileEnumerator::FirstMatch(const Text& pattern) {
  Dos.SetTransferArea(SearchRecord);
  const QualifiedName qualified = QualifyPath(Dos, pattern);
  std::string path = qualified.QualifiedPath.Str();
  // An empty last component asks for every file of the directory.
  if (qualified.NameStart > path.size()) path += "*.*";

  // Only the name is used, so the system need not look at each entry for the rest.
  const DosStatus status = Dos.FindFirst(path, 0, SearchFills::NameOnly);
  RaiseOnDeviceFailure(status);
  SearchActive = status.Ok();
  return SearchActive ? Text(SearchRecord.FoundName()) : Text();
}

Text FileEnumerator::NextMatch() {
  Dos.SetTransferArea(SearchRecord);
  if (!SearchActive) RaiseError(5);
  const DosStatus status = Dos.FindNext();
  RaiseOnDeviceFailure(status);
  SearchActive = status.Ok();
  return SearchActive ? Text(SearchRecord.FoundName()) : Text();
}

}  // namespace orvandl
