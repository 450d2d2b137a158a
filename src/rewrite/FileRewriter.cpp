// One file searched and rewritten through the work file, which then takes the file's place.
#include "FileRewriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>

#include "ByteScan.h"
#include "Cp850.h"
#include "DiskErrors.h"
#include "NumberedError.h"
#include "QualifyPath.h"
#include "UnifiedDiff.h"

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

// The bytes that the matching copy turns into this one: at most three (a letter's two cases and
// an accented twin), none for a byte that the copy never holds (a lower-case letter).
ByteSet BytesMatching(std::uint8_t upper) {
  ByteSet set;
  std::size_t found = 0;
  for (int byte = 0; byte < 256; ++byte)
    if (MatchCase[byte] == upper) set.Values[found++] = static_cast<std::uint8_t>(byte);
  set.Empty = found == 0;
  for (std::size_t repeated = found; found > 0 && repeated < set.Values.size(); ++repeated)
    set.Values[repeated] = set.Values[0];
  return set;
}

// The search text, and the bytes that can begin and end an occurrence of it in a line.
class Matcher {
 public:
  explicit Matcher(const Text& sought) : Pattern(sought.View()) {
    FoundInPlainLines = Pattern.find_first_of(std::string_view("\0\n\r\x1A", 4)) == std::string_view::npos;
    if (Pattern.empty()) return;
    Firsts = BytesMatching(static_cast<std::uint8_t>(Pattern.front()));
    Lasts = BytesMatching(static_cast<std::uint8_t>(Pattern.back()));
  }

  std::size_t Length() const { return Pattern.size(); }

  // The same for plain lines taken together (ChannelTable::PlainLines), 0 when none holds the
  // text. A text without line bytes cannot match across a CR LF, so the first occurrence in the
  // block is the one in the first line that holds it; a text with one is in no plain line.
  std::size_t PositionInPlainLines(std::string_view lines) const {
    return FoundInPlainLines ? Position(lines, ChannelTable::PlainLineSlack) : 0;
  }

  // The 1-based position of the search text in the line's matching copy (every byte through
  // MatchCase), 0 when it is not there, without building the copy: every line of every file goes
  // through here. slack: how many bytes after the line may be read.
  std::size_t Position(std::string_view line, std::size_t slack = 0) const {
    if (line.empty() || Pattern.size() > line.size()) return 0;
    if (Pattern.empty()) return 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t starts = line.size() - Pattern.size() + 1;
    const std::size_t distance = Pattern.size() - 1;
    std::size_t start = 0;
    while ((start += FindPair(bytes + start, starts - start, distance, Firsts, Lasts, slack)) < starts) {
      std::size_t matched = 1;
      while (matched < distance &&
             MatchCase[bytes[start + matched]] == static_cast<std::uint8_t>(Pattern[matched]))
        ++matched;
      if (matched >= distance) return start + 1;
      ++start;
    }
    return 0;
  }

 private:
  std::string_view Pattern;
  ByteSet Firsts;
  ByteSet Lasts;
  bool FoundInPlainLines = true;
};

// The search looks at every line, whatever its length: a line too long for a text is looked at
// piece by piece, each piece joined to the end of the one before so that an occurrence across two
// pieces is found too. Only a rewrite needs the line as a text, and raises 5 for it.
bool ContainsSearchText(ChannelTable& channels, const Matcher& matcher) {
  Text piece;
  std::string window;
  while (!channels.AtEnd(InputChannel)) {
    if (const std::string_view lines = channels.PlainLines(InputChannel); !lines.empty()) {
      if (matcher.PositionInPlainLines(lines) != 0) return true;
      channels.TakePlainLines(InputChannel, lines.size());
      continue;
    }
    bool goesOn = channels.ReadLinePiece(InputChannel, piece);
    if (!goesOn) {
      if (matcher.Position(piece.View()) != 0) return true;
      continue;
    }
    try {
      window.reserve(2 * Text::MaxLength);
    } catch (const std::bad_alloc&) {
      RaiseError(14);
    }
    window.assign(piece.View());
    while (goesOn) {
      if (matcher.Position(window) != 0) return true;
      // An occurrence that began in the kept bytes ends in the next piece.
      window.erase(0, window.size() - std::min(window.size(), std::max<std::size_t>(matcher.Length(), 1) - 1));
      goesOn = channels.ReadLinePiece(InputChannel, piece);
      window.append(piece.View());
    }
    if (matcher.Position(window) != 0) return true;
  }
  return false;
}

// The line with its first occurrence, at position, replaced.
void ReplaceAt(Text& changed, std::string_view line, std::size_t position, const RewriteJob& job) {
  changed.Clear();
  changed.Append(line.substr(0, position - 1));
  changed += job.ReplaceText;
  changed.Append(line.substr(position - 1 + job.SearchText.Length()));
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

// What deleting the original and then renaming the work file check first, in that order, with
// their numbers, up to the work file's presence: the qualified original and work file.
struct ReplacementPaths {
  QualifiedName Original;
  QualifiedName WorkFile;
};

ReplacementPaths CheckReplacement(DosServices& dos, const ChannelTable& channels, const Text& original,
                                  const Text& workFile) {
  QualifiedName deleted = QualifyPath(dos, original);
  // The rename's qualification of the same name gives the same path; only its refusal of a pattern is its own.
  const QualifiedName& renamedTo = deleted;
  if (renamedTo.HasWildcard) RaiseError(64);
  QualifiedName renamedFrom = QualifyPlainName(dos, workFile);

  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus found = dos.FindFirst(deleted.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(found);
  if (!found.Ok()) RaiseError(53);
  if (channels.IsOpenOn(FoundPath(deleted, block)) || channels.IsOpenOn(renamedTo.QualifiedPath) ||
      channels.IsOpenOn(renamedFrom.QualifiedPath))
    RaiseError(55);
  if (block.Attribute & DosAttribute::ReadOnly) RaiseError(75);
  return {std::move(deleted), std::move(renamedFrom)};
}

// A replacement refused: 75 for a lack of access, 53 otherwise, as the delete would have given.
void RaiseOnRefusedReplacement(const DosStatus& replaced) {
  RaiseOnDeviceFailure(replaced);
  if (!replaced.Ok()) RaiseError(replaced.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(replaced));
}

// The work file takes the original's place in one step, so the original is never gone while only
// the work file holds its content. A refused replacement leaves both in place.
void ReplaceOriginal(DosServices& dos, const ChannelTable& channels, const Text& original, const Text& workFile) {
  const ReplacementPaths paths = CheckReplacement(dos, channels, original, workFile);
  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus present = dos.FindFirst(paths.WorkFile.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(present);
  if (!present.Ok()) RaiseError(53);
  RaiseOnRefusedReplacement(dos.Replace(paths.WorkFile.QualifiedPath.Str(), paths.Original.QualifiedPath.Str()));
}

// Each plain file that matches name, with the delete's own search, checked as the delete checks
// it and handed to act, whose refusal raises as the delete's does.
template <typename Act>
void EachFileToDelete(DosServices& dos, const ChannelTable& channels, const Text& name, Act act) {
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
    const DosStatus deleted = act(path.Str());
    RaiseOnDeviceFailure(deleted);
    if (!deleted.Ok()) RaiseError(deleted.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(deleted));
    found = dos.FindNext();
    RaiseOnDeviceFailure(found);
  }
}

// --- The preview: the same steps, with nothing written ---

// One pass over the file as the rewrite copies it, each line and what it becomes handed on; the
// same errors at the same lines. The lines are read one by one, with their ends.
Int16 PreviewLines(ChannelTable& channels, const Matcher& matcher, const RewriteJob& job, LineChanges& changes) {
  Int16 changeCount = 0;
  Text line;
  Text changed;
  while (!channels.AtEnd(InputChannel)) {
    channels.ReadLine(InputChannel, line);
    const LineEnd end = channels.LastLineEnd(InputChannel);
    if (const std::size_t position = matcher.Position(line.View()); position != 0) {
      ReplaceAt(changed, line.View(), position, job);
      ++changeCount;
      changes.Line(LineChange{line.View(), end, changed.View(), LineEnd::CrLf});
    } else {
      changes.Line(LineChange{line.View(), end, line.View(), LineEnd::CrLf});
    }
  }
  DroppedTail tail;
  tail.Count = channels.BytesAfterText(InputChannel, tail.First, DroppedTail::ShownBytes);
  changes.End(tail);
  return changeCount;
}

// A leftover work file met by a preview, named as the report lines name files, and what the real
// run will do with it.
void SayLeftover(DosServices& dos, const Text& name, std::string_view french, std::string_view english) {
  const std::string shown = Cp850ToUtf8(name.View());
  dos.HostLine(shown + ": fichier de travail laiss\xC3\xA9 par une ex\xC3\xA9" "cution pr\xC3\xA9" "c\xC3\xA9" "dente, " +
                   std::string(french),
               shown + ": work file left by an earlier run; " + std::string(english));
}

// The file as the host names it, for the diff's header.
std::string HostPathOf(DosServices& dos, const Text& name) {
  std::string hostPath;
  const DosStatus named = dos.HostPath(QualifyPath(dos, name).QualifiedPath.Str(), hostPath);
  RaiseOnDeviceFailure(named);
  return hostPath;
}

}  // namespace

Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job) {
  const Matcher matcher(job.SearchText);
  channels.OpenInput(job.CurrentFile, InputChannel);
  const bool found = ContainsSearchText(channels, matcher);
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
  // One line and one changed line for the whole file, their storage reused.
  Text line;
  Text changed;
  while (!channels.AtEnd(InputChannel)) {
    if (const std::string_view lines = channels.PlainLines(InputChannel); !lines.empty()) {
      const std::size_t position = matcher.PositionInPlainLines(lines);
      if (position == 0) {
        channels.CopyPlainLines(OutputChannel, lines);
        channels.TakePlainLines(InputChannel, lines.size());
        continue;
      }
      // The lines before the one that holds the text go as they are; that one is changed.
      const std::size_t start = lines.rfind('\n', position - 1) + 1;
      const std::size_t end = lines.find('\r', position - 1);
      channels.CopyPlainLines(OutputChannel, lines.substr(0, start));
      ReplaceAt(changed, lines.substr(start, end - start), position - start, job);
      channels.TakePlainLines(InputChannel, end + 2);
      ++changeCount;
      channels.WriteLine(OutputChannel, changed);
      continue;
    }
    channels.ReadLine(InputChannel, line);
    if (const std::size_t position = matcher.Position(line.View()); position != 0) {
      ReplaceAt(changed, line.View(), position, job);
      ++changeCount;
      channels.WriteLine(OutputChannel, changed);
    } else {
      channels.WriteLine(OutputChannel, line);
    }
  }
  channels.CloseAll();
  ReplaceOriginal(dos, channels, job.CurrentFile, workFile);
  return changeCount;
}

void DeleteFile(DosServices& dos, const ChannelTable& channels, const Text& name) {
  EachFileToDelete(dos, channels, name, [&](const std::string& path) { return dos.Delete(path); });
}

Int16 PreviewRewrite(DosServices& dos, ChannelTable& channels, const RewriteJob& job, PreviewState& state) {
  const Text workFile = job.DirPrefix + Text("OrvAndl.tmp");
  const bool isWorkFile = UpperAtoZ(job.CurrentFile) == UpperAtoZ(workFile);
  // The real run's first rewrite in the folder has taken a leftover work file over and removed it,
  // so its search never meets it afterwards.
  if (isWorkFile && state.FolderRewritten) return 0;
  const Matcher matcher(job.SearchText);
  channels.OpenInput(job.CurrentFile, InputChannel);
  const bool found = ContainsSearchText(channels, matcher);
  channels.CloseAll();
  if (!found) return 0;

  if (isWorkFile) {
    EachFileToDelete(dos, channels, job.CurrentFile, [&](const std::string& path) { return dos.CheckDelete(path); });
    SayLeftover(dos, job.CurrentFile, "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle supprimera", "the real run will delete it");
    return 0;
  }

  channels.OpenInput(job.CurrentFile, InputChannel);
  channels.CheckOutput(workFile, OutputChannel);
  if (!state.FolderRewritten) {
    SearchBlock block;
    dos.SetTransferArea(block);
    const DosStatus left = dos.FindFirst(QualifyPlainName(dos, workFile).QualifiedPath.Str(), 0);
    RaiseOnDeviceFailure(left);
    if (left.Ok()) {
      SayLeftover(dos, job.DirPrefix + Text("ORVANDL.TMP"), "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle reprendra",
                  "the real run will take it over");
    }
  }
  const TextForm form;
  HunkPlan plan(form);
  const Int16 changeCount = PreviewLines(channels, matcher, job, plan);
  channels.CloseAll();
  const ReplacementPaths paths = CheckReplacement(dos, channels, job.CurrentFile, workFile);
  RaiseOnRefusedReplacement(dos.CheckReplace(paths.Original.QualifiedPath.Str()));
  state.FolderRewritten = true;

  DiffWriter diff(dos, HostPathOf(dos, job.CurrentFile), job.CurrentFile, form, plan.Hunks());
  channels.OpenInput(job.CurrentFile, InputChannel);
  PreviewLines(channels, matcher, job, diff);
  channels.CloseAll();
  return changeCount;
}

}  // namespace orvandl
