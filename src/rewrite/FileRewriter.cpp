// One file searched and rewritten through the work file, which then takes the file's place.
#include "FileRewriter.h"

#include <array>
#include <cstdint>

#include "DiskErrors.h"
#include "NumberedError.h"
#include "QualifyPath.h"

namespace orvandl {

namespace {

constexpr int InputChannel = 1;
constexpr int OutputChannel = 2;

// The matching copy's byte for every byte: a to z and the 32 accented letters raised.
constexpr std::array<std::uint8_t, 256> MatchCase = [] {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<std::uint8_t>(byte);
  for (int byte = 'a'; byte <= 'z'; ++byte) table[byte] = static_cast<std::uint8_t>(byte - 0x20);
  constexpr std::uint8_t accented[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92},
      {0x93, 0xE2}, {0xE4, 0xE5}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x98, 0x59},
      {0x9B, 0x9D}, {0xA0, 0xB5}, {0xE7, 0xE8}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
      {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xEC, 0xED},
  };
  for (const auto& pair : accented) table[pair[0]] = pair[1];
  return table;
}();

// The 1-based position of sought in the line's matching copy (every byte through MatchCase), 0
// when it is not there, without building the copy: every line of every file goes through here.
std::size_t MatchPosition(const Text& line, const Text& sought) {
  const std::string_view bytes = line.View();
  const std::string_view pattern = sought.View();
  if (bytes.empty() || pattern.size() > bytes.size()) return 0;
  if (pattern.empty()) return 1;
  const auto first = static_cast<std::uint8_t>(pattern[0]);
  const std::size_t lastStart = bytes.size() - pattern.size();
  for (std::size_t start = 0; start <= lastStart; ++start) {
    if (MatchCase[static_cast<std::uint8_t>(bytes[start])] != first) continue;
    std::size_t matched = 1;
    while (matched < pattern.size() &&
           MatchCase[static_cast<std::uint8_t>(bytes[start + matched])] == static_cast<std::uint8_t>(pattern[matched]))
      ++matched;
    if (matched == pattern.size()) return start + 1;
  }
  return 0;
}

bool ContainsSearchText(ChannelTable& channels, const Text& searchText) {
  while (!channels.AtEnd(InputChannel))
    if (MatchPosition(channels.ReadLine(InputChannel), searchText) != 0) return true;
  return false;
}

// The qualified name of a name that must not be a pattern.
QualifiedName QualifyPlainName(DosServices& dos, const Text& name) {
  QualifiedName qualified = QualifyPath(dos, name);
  if (qualified.HasWildcard) RaiseError(64);
  return qualified;
}

// The qualified path with the found name in place of its last component.
Text FoundPath(const QualifiedName& searched, const SearchBlock& block) {
  Text path = searched.QualifiedPath.Left(static_cast<long>(searched.NameStart) - 1);
  path.Append(block.FoundName());
  return path;
}

// The work file takes the original's place in one step, so the original is never gone while only
// the work file holds its content. The checks of deleting the original and then renaming the work
// file come first, in that order, with their numbers; a refused replacement leaves both in place.
void ReplaceOriginal(DosServices& dos, const ChannelTable& channels, const Text& original, const Text& workFile) {
  const QualifiedName deleted = QualifyPath(dos, original);
  const QualifiedName renamedTo = QualifyPlainName(dos, original);
  const QualifiedName renamedFrom = QualifyPlainName(dos, workFile);

  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus found = dos.FindFirst(deleted.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(found);
  if (!found.Ok()) RaiseError(53);
  if (channels.IsOpenOn(FoundPath(deleted, block)) || channels.IsOpenOn(renamedTo.QualifiedPath) ||
      channels.IsOpenOn(renamedFrom.QualifiedPath))
    RaiseError(55);
  if (block.Attribute & DosAttribute::ReadOnly) RaiseError(75);

  const DosStatus present = dos.FindFirst(renamedFrom.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(present);
  if (!present.Ok()) RaiseError(53);

  const DosStatus replaced = dos.Replace(renamedFrom.QualifiedPath.Str(), renamedTo.QualifiedPath.Str());
  RaiseOnDeviceFailure(replaced);
  if (!replaced.Ok()) RaiseError(replaced.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(replaced));
}

}  // namespace

Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job) {
  channels.OpenInput(job.CurrentFile, InputChannel);
  const bool found = ContainsSearchText(channels, job.SearchText);
  channels.CloseAll();
  if (!found) return 0;

  const Text workFile = job.DirPrefix + Text("OrvAndl.tmp");
  // A work file that an earlier run left behind is only a copy: its original still exists.
  if (UpperAtoZ(job.CurrentFile) == UpperAtoZ(workFile)) {
    DeleteFile(dos, channels, job.CurrentFile);
    return 0;
  }

  channels.OpenInput(job.CurrentFile, InputChannel);
  channels.OpenOutput(workFile, OutputChannel);
  Int16 changeCount = 0;
  while (!channels.AtEnd(InputChannel)) {
    Text line = channels.ReadLine(InputChannel);
    if (const std::size_t position = MatchPosition(line, job.SearchText); position != 0) {
      Text changed = line.Left(static_cast<long>(position) - 1);
      changed += job.ReplaceText;
      changed.Append(line.View().substr(position - 1 + job.SearchText.Length()));
      line = std::move(changed);
      ++changeCount;
    }
    channels.WriteLine(OutputChannel, line);
  }
  channels.CloseAll();
  ReplaceOriginal(dos, channels, job.CurrentFile, workFile);
  return changeCount;
}

void DeleteFile(DosServices& dos, const ChannelTable& channels, const Text& name) {
  const QualifiedName qualified = QualifyPath(dos, name);
  // A block of its own: the enumerator's search must survive this one.
  SearchBlock block;
  dos.SetTransferArea(block);
  DosStatus found = dos.FindFirst(qualified.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(found);
  if (!found.Ok()) RaiseError(53);
  while (found.Ok()) {
    const Text path = FoundPath(qualified, block);
    if (channels.IsOpenOn(path)) RaiseError(55);
    const DosStatus deleted = dos.Delete(path.Str());
    RaiseOnDeviceFailure(deleted);
    if (!deleted.Ok()) RaiseError(deleted.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(deleted));
    found = dos.FindNext();
    RaiseOnDeviceFailure(found);
  }
}

}  // namespace orvandl
