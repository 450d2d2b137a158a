// How a file leaves its folder: an original replaced by the work file, a file deleted. Both
// search for the file, check it and refuse alike.
#pragma once

#include <cstdint>

#include "ChannelTable.h"
#include "DosServices.h"
#include "QualifyPath.h"

namespace orvandl {

// The work file takes the original's place in one step, so the original is never gone while only
// the work file holds its content; first the checks that deleting the original and then renaming
// the work file would make, in that order, with their numbers. A refused replacement leaves both
// in place. Raises 53, 55, 70, 75 and device failures.
void ReplaceOriginal(DosServices& dos, const ChannelTable& channels, const QualifiedName& original,
                     const QualifiedName& workFile);

// What ReplaceOriginal would refuse, up to the work file's presence, found without replacing
// anything (a preview, whose work file was never written).
void CheckReplaceOriginal(DosServices& dos, const ChannelTable& channels, const QualifiedName& original,
                          const QualifiedName& workFile);

// Which of the delete's steps are taken for each file: the delete itself, or only its checks.
enum class DeleteStep : std::uint8_t { Delete, CheckOnly };

// Deletes every plain file that matches the qualified name, with a search of its own. Raises 53,
// 55, 70, 75 and device failures.
void DeleteFile(DosServices& dos, const ChannelTable& channels, const QualifiedName& name,
                DeleteStep step = DeleteStep::Delete);

}  // namespace orvandl
