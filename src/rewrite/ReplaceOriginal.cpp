// The replacement of an original by its work file and the deletion of files, with the one
// mapping of their refusals to numbers.
#include "ReplaceOriginal.h"

#include <string>

#include "DiskErrors.h"
#include "NumberedError.h"

namespace orvandl {

namespace {

// A delete refused, or the replacement that stands for one: 70 or 75 for a lack of access, 53
// otherwise, as the delete gives them.
void RaiseOnRefusedDelete(const DosStatus& status) {
  RaiseOnDeviceFailure(status);
  if (!status.Ok()) RaiseError(status.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(status));
}

// The qualified path with the found name in place of its last component.
Text FoundPath(const QualifiedName& searched, const SearchBlock& block) {
  Text path = searched.QualifiedPath.Left(static_cast<long>(searched.NameStart) - 1);
  path.Append(block.FoundName());
  return path;
}

// The first file that a search of its own finds for the path, into block; 53 when there is none.
void FindFirstOrRaise(DosServices& dos, SearchBlock& block, const Text& path) {
  dos.SetTransferArea(block);
  const DosStatus found = dos.FindFirst(path.Str(), 0);
  RaiseOnDeviceFailure(found);
  if (!found.Ok()) RaiseError(53);
}

// What deleting the original and then renaming the work file check first, in that order, with
// their numbers, up to the work file's presence. Both names come qualified: the delete's and the
// rename's qualifications would give them again.
void CheckReplacement(DosServices& dos, const ChannelTable& channels, const QualifiedName& deleted,
                      const QualifiedName& renamedFrom) {
  const QualifiedName& renamedTo = deleted;
  SearchBlock block;
  FindFirstOrRaise(dos, block, deleted.QualifiedPath);
  if (channels.IsOpenOn(FoundPath(deleted, block)) || channels.IsOpenOn(renamedTo.QualifiedPath) ||
      channels.IsOpenOn(renamedFrom.QualifiedPath))
    RaiseError(55);
  if (block.Attribute & DosAttribute::ReadOnly) RaiseError(75);
}

}  // namespace

void ReplaceOriginal(DosServices& dos, const ChannelTable& channels, const QualifiedName& original,
                     const QualifiedName& workFile) {
  CheckReplacement(dos, channels, original, workFile);
  SearchBlock block;
  FindFirstOrRaise(dos, block, workFile.QualifiedPath);
  RaiseOnRefusedDelete(dos.Replace(workFile.QualifiedPath.Str(), original.QualifiedPath.Str()));
}

void CheckReplaceOriginal(DosServices& dos, const ChannelTable& channels, const QualifiedName& original,
                          const QualifiedName& workFile) {
  CheckReplacement(dos, channels, original, workFile);
  RaiseOnRefusedDelete(dos.CheckReplace(original.QualifiedPath.Str()));
}

void DeleteFile(DosServices& dos, const ChannelTable& channels, const QualifiedName& name, DeleteStep step) {
  // A block of its own: the enumerator's search must survive this one.
  SearchBlock block;
  FindFirstOrRaise(dos, block, name.QualifiedPath);
  DosStatus next;
  do {
    const Text path = FoundPath(name, block);
    if (channels.IsOpenOn(path)) RaiseError(55);
    RaiseOnRefusedDelete(step == DeleteStep::Delete ? dos.Delete(path.Str()) : dos.CheckDelete(path.Str()));
    next = dos.FindNext();
    RaiseOnDeviceFailure(next);
  } while (next.Ok());
}

}  // namespace orvandl
