// One file searched and rewritten through the work file, which then takes the file's place.
#include "FileRewriter.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "Cp850.h"
#include "DiskErrors.h"
#include "FileForm.h"
#include "Matcher.h"
#include "NumberedError.h"
#include "QualifyPath.h"
#include "UnifiedDiff.h"

namespace orvandl {

namespace {

constexpr int InputChannel = 1;
constexpr int OutputChannel = 2;

// Whether the words of each encoding were found in a file read by the DOS line rules.
struct Findings {
  bool Cp850 = false;
  bool Utf8 = false;
};

// The search looks at every line under the DOS rules, whatever its length: a line too long for a
// text is looked at piece by piece, each piece joined to the end of the one before so that an
// occurrence across two pieces is found too. Only a rewrite needs the line as a text, and raises 5
// for it. Under a command line that came as UTF-8 both encodings' words are looked for, until
// each finding that the file's form could still make count is made.
Findings FindSearchText(ChannelTable& channels, const Matcher& cp850, const Matcher* utf8) {
  Findings found;
  const FormFacts& facts = channels.Facts(InputChannel);
  // Alike folded texts find alike in plain ASCII: until a byte of 80h or more comes, one search does.
  const bool alike = utf8 && utf8->Folded() == cp850.Folded() && PlainAscii(cp850.Folded());
  const auto utf8Counts = [&] { return utf8 && !found.Utf8 && facts.Utf8Possible() && !facts.Binary(); };
  const auto done = [&] { return found.Cp850 && !utf8Counts(); };
  // The plain lines are scanned for the pairs of the words looked for first, on the way.
  const Matcher* scanned = nullptr;
  PairPlaces places;
  const auto look = [&](std::string_view text, bool plainLines) {
    const auto find = [&](const Matcher& matcher) {
      if (!plainLines) return matcher.Find(text);
      return &matcher == scanned ? matcher.FindInPlainLines(text, places) : matcher.FindInPlainLines(text);
    };
    const auto sameBytes = [&](const Occurrence& at) {
      return utf8 && utf8->Folded() == cp850.Folded() && PlainAscii(text.substr(at.Position - 1, at.Length));
    };
    if (!found.Cp850)
      if (const Occurrence at = find(cp850)) {
        found.Cp850 = true;
        found.Utf8 = found.Utf8 || sameBytes(at);
      }
    if (utf8Counts() && (!alike || facts.HighSeen()))
      if (const Occurrence at = find(*utf8)) {
        found.Utf8 = true;
        found.Cp850 = found.Cp850 || sameBytes(at);
      }
  };
  std::size_t kept = cp850.LongestOccurrence();
  if (utf8) kept = std::max(kept, utf8->LongestOccurrence());
  kept = std::max<std::size_t>(kept, 1) - 1;

  Text piece;
  std::string window;
  while (!done() && !channels.AtEnd(InputChannel)) {
    scanned = !found.Cp850 ? &cp850 : utf8Counts() ? utf8 : nullptr;
    if (scanned && !scanned->PairsInPlainLines()) scanned = nullptr;
    const std::string_view lines =
        scanned ? channels.PlainLines(InputChannel, scanned->Pairs(), places) : channels.PlainLines(InputChannel);
    if (!lines.empty()) {
      channels.TakePlainLines(InputChannel, lines.size());
      look(lines, true);
      continue;
    }
    bool goesOn = channels.ReadLinePiece(InputChannel, piece);
    if (!goesOn) {
      look(piece.View(), false);
      continue;
    }
    try {
      window.reserve(2 * Text::MaxLength);
    } catch (const std::bad_alloc&) {
      RaiseError(14);
    }
    window.assign(piece.View());
    while (goesOn) {
      look(window, false);
      if (done()) return found;
      // An occurrence that began in the kept bytes ends in the next piece.
      window.erase(0, window.size() - std::min(window.size(), kept));
      goesOn = channels.ReadLinePiece(InputChannel, piece);
      window.append(piece.View());
    }
    look(window, false);
  }
  return found;
}

// The line with its first occurrence replaced.
void ReplaceAt(Text& changed, std::string_view line, const Occurrence& at, const Text& replacement) {
  changed.Clear();
  changed.Append(line.substr(0, at.Position - 1));
  changed += replacement;
  changed.Append(line.substr(at.Position - 1 + at.Length));
}

// Copies the file's lines to the work file, each at its first occurrence changed, with the line
// ends of its form: CR LF after every DOS line; LF after every Unix line that had one.
Int16 CopyChangingLines(ChannelTable& channels, const Matcher& matcher, const Text& replacement, LineEnds ends) {
  const bool dosLines = ends == LineEnds::Dos;
  const Terminator terminator = dosLines ? Terminator::CrLf : Terminator::Lf;
  Int16 changeCount = 0;
  // One line and one changed line for the whole file, their storage reused.
  Text line;
  Text changed;
  const bool scanPairs = matcher.PairsInPlainLines();
  const PairSpec pairs = matcher.Pairs();
  PairPlaces places;
  while (!channels.AtEnd(InputChannel)) {
    const std::string_view lines =
        scanPairs ? channels.PlainLines(InputChannel, pairs, places) : channels.PlainLines(InputChannel);
    if (!lines.empty()) {
      const Occurrence at = scanPairs ? matcher.FindInPlainLines(lines, places) : matcher.FindInPlainLines(lines);
      if (!at) {
        channels.CopyPlainLines(OutputChannel, lines);
        channels.TakePlainLines(InputChannel, lines.size());
        continue;
      }
      // The lines before the one that holds the text go as they are; that one is changed.
      const std::size_t start = lines.rfind('\n', at.Position - 1) + 1;
      const std::size_t end = lines.find(dosLines ? '\r' : '\n', at.Position - 1);
      channels.CopyPlainLines(OutputChannel, lines.substr(0, start));
      ReplaceAt(changed, lines.substr(start, end - start), {at.Position - start, at.Length}, replacement);
      channels.TakePlainLines(InputChannel, end + (dosLines ? 2 : 1));
      ++changeCount;
      channels.WriteLine(OutputChannel, changed, terminator);
      continue;
    }
    channels.ReadLine(InputChannel, line);
    const Terminator ending = dosLines || channels.LineTerminated(InputChannel) ? terminator : Terminator::None;
    if (const Occurrence at = matcher.Find(line.View())) {
      ReplaceAt(changed, line.View(), at, replacement);
      ++changeCount;
      channels.WriteLine(OutputChannel, changed, ending);
    } else {
      channels.WriteLine(OutputChannel, line, ending);
    }
  }
  return changeCount;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(text, at, character);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// A host line that names the file as its report line would.
void SayOfFile(DosServices& dos, const Text& file, std::string_view french, std::string_view english) {
  const std::string name = Cp850ToUtf8(file.View());
  dos.HostLine(name + ": " + std::string(french), name + ": " + std::string(english));
}

// A qualified name that must not be a pattern.
QualifiedName PlainName(QualifiedName qualified) {
  if (qualified.HasWildcard) RaiseError(64);
  return qualified;
}

// The qualified path with the found name in place of its last component.
Text FoundPath(const QualifiedName& searched, const SearchBlock& block) {
  Text path = searched.QualifiedPath.Left(static_cast<long>(searched.NameStart) - 1);
  path.Append(block.FoundName());
  return path;
}


// The work file's name in every folder.
constexpr std::string_view WorkFileName = "OrvAndl.tmp";

// What deleting the original and then renaming the work file check first, in that order, with
// their numbers, up to the work file's presence. Both names come qualified: the delete's and the
// rename's qualifications would give them again.
void CheckReplacement(DosServices& dos, const ChannelTable& channels, const QualifiedName& deleted,
                      const QualifiedName& renamedFrom) {
  const QualifiedName& renamedTo = deleted;
  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus found = dos.FindFirst(deleted.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(found);
  if (!found.Ok()) RaiseError(53);
  if (channels.IsOpenOn(FoundPath(deleted, block)) || channels.IsOpenOn(renamedTo.QualifiedPath) ||
      channels.IsOpenOn(renamedFrom.QualifiedPath))
    RaiseError(55);
  if (block.Attribute & DosAttribute::ReadOnly) RaiseError(75);
}

// A replacement refused: 75 for a lack of access, 53 otherwise, as the delete would have given.
void RaiseOnRefusedReplacement(const DosStatus& replaced) {
  RaiseOnDeviceFailure(replaced);
  if (!replaced.Ok()) RaiseError(replaced.Code != DosCode::AccessDenied ? 53 : AccessDeniedNumber(replaced));
}

// The work file takes the original's place in one step, so the original is never gone while only
// the work file holds its content. A refused replacement leaves both in place.
void ReplaceOriginal(DosServices& dos, const ChannelTable& channels, const QualifiedName& original,
                     const QualifiedName& workFile) {
  CheckReplacement(dos, channels, original, workFile);
  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus present = dos.FindFirst(workFile.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(present);
  if (!present.Ok()) RaiseError(53);
  RaiseOnRefusedReplacement(dos.Replace(workFile.QualifiedPath.Str(), original.QualifiedPath.Str()));
}

// Each plain file that matches a qualified name, with the delete's own search, checked as the
// delete checks it and handed to act, whose refusal raises as the delete's does.
template <typename Act>
void EachFileToDelete(DosServices& dos, const ChannelTable& channels, const QualifiedName& qualified, Act act) {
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

// The file's name, qualified once: from the search's own qualification where there is one.
QualifiedName QualifiedOriginal(DosServices& dos, const RewriteJob& job) {
  const std::string_view bareName =
      job.CurrentFile.View().substr(std::min(job.DirPrefix.Length(), job.CurrentFile.Length()));
  return PlainName(job.Searched ? QualifyInFolder(*job.Searched, bareName) : QualifyPath(dos, job.CurrentFile));
}

bool IsWorkFile(const QualifiedName& name) {
  return UpperAtoZ(name.QualifiedPath.View().substr(name.NameStart - 1)) == UpperAtoZ(WorkFileName);
}

// A file to rewrite, in its form, with the words of its encoding.
struct Rewrite {
  FileForm Form;
  const Matcher* Words = nullptr;
  const Text* Replacement = nullptr;
};

// The search of one file and the decision it leads to: nothing to rewrite (0 lines), a binary
// named on standard error, or a rewrite in the file's form. The same for a run and its preview.
// The file stays open on its channel for a rewrite, whose reading it may begin again.
std::optional<Rewrite> SearchFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job,
                                  const QualifiedName& original) {
  const SearchWords& words = job.Words;
  const Matcher* utf8 = words.Utf8();
  channels.OpenInput(original, InputChannel);
  const Findings found = FindSearchText(channels, words.Cp850(), utf8 && utf8->Findable() ? utf8 : nullptr);
  if (!found.Cp850 && !found.Utf8) {
    channels.CloseAll();
    return std::nullopt;
  }
  // A finding counts only in the file's form, which its last byte may still change.
  channels.ReadOnForForm(InputChannel);
  const FileForm form = channels.Facts(InputChannel).Form(words.Utf8CommandLine());
  const bool inUtf8 = form.Encoding == TextEncoding::Utf8;
  const Matcher* matcher = inUtf8 ? utf8 : &words.Cp850();
  // Unix lines hold no LF, so a search text with one is in none of them.
  if (form.Binary || !(inUtf8 ? found.Utf8 : found.Cp850) || (form.Ends != LineEnds::Dos && matcher->HoldsLf())) {
    channels.CloseAll();
    // The DOS rules would have lost its NUL bytes and everything from its first 1Ah.
    if (form.Binary && found.Cp850)
      SayOfFile(dos, job.CurrentFile, "fichier binaire non modifi\xC3\xA9", "binary file left unchanged");
    return std::nullopt;
  }
  return Rewrite{form, matcher, &words.Replacement(form.Encoding)};
}

// After the copy: the lines were written in the form the search found, and a file that has
// changed since is not the file that was read; a file of DOS lines with an LF alone is named.
void CheckFormAfterCopy(DosServices& dos, ChannelTable& channels, const RewriteJob& job, const FileForm& form) {
  channels.ReadOnForForm(InputChannel);
  const bool sameForm = channels.Facts(InputChannel).Form(job.Words.Utf8CommandLine()) == form;
  const bool mixedEnds = channels.Facts(InputChannel).MixedEnds();
  channels.CloseAll();
  if (!sameForm) RaiseError(75);
  if (mixedEnds)
    SayOfFile(dos, job.CurrentFile, "fins de ligne mixtes, lu comme texte DOS", "mixed line ends, read as DOS text");
}

// --- The preview: the same steps, with nothing written ---

// How the diff shows a form: a file of one line without an end is read and written as Unix
// lines are.
TextForm DiffFormOf(const FileForm& form) {
  return TextForm{form.Ends == LineEnds::Dos ? LineEnd::CrLf : LineEnd::Lf, form.Encoding == TextEncoding::Utf8};
}

// One pass over the file as the rewrite copies it, each line and what it becomes handed on; the
// same errors at the same lines. The lines are read one by one, with their ends, and what follows
// the end of text is taken for the form, as the rewrite takes it.
Int16 PreviewLines(ChannelTable& channels, const Rewrite& rewrite, LineChanges& changes) {
  const bool dosLines = rewrite.Form.Ends == LineEnds::Dos;
  Int16 changeCount = 0;
  Text line;
  Text changed;
  while (!channels.AtEnd(InputChannel)) {
    channels.ReadLine(InputChannel, line);
    const LineEnd end = channels.LastLineEnd(InputChannel);
    const LineEnd written = dosLines ? LineEnd::CrLf : (end == LineEnd::None ? LineEnd::None : LineEnd::Lf);
    if (const Occurrence at = rewrite.Words->Find(line.View())) {
      ReplaceAt(changed, line.View(), at, *rewrite.Replacement);
      ++changeCount;
      changes.Line(LineChange{line.View(), end, changed.View(), written});
    } else {
      changes.Line(LineChange{line.View(), end, line.View(), written});
    }
  }
  channels.ReadOnForForm(InputChannel);
  DroppedTail tail;
  tail.Count = channels.BytesAfterText(InputChannel, tail.First, DroppedTail::ShownBytes);
  changes.End(tail);
  return changeCount;
}

// A leftover work file met by a preview, named as the report lines name files, and what the real
// run will do with it.
void SayLeftover(DosServices& dos, const Text& name, std::string_view french, std::string_view english) {
  SayOfFile(dos, name,
            "fichier de travail laiss\xC3\xA9 par une ex\xC3\xA9" "cution pr\xC3\xA9" "c\xC3\xA9" "dente, " +
                std::string(french),
            "work file left by an earlier run; " + std::string(english));
}

// The file as the host names it, for the diff's header.
std::string HostPathOf(DosServices& dos, const Text& name) {
  std::string hostPath;
  const DosStatus named = dos.HostPath(QualifyPath(dos, name).QualifiedPath.Str(), hostPath);
  RaiseOnDeviceFailure(named);
  return hostPath;
}

}  // namespace

SearchWords::SearchWords(const Text& searchText, const Text& replaceText, const Text* utf8SearchText,
                         const Text* utf8ReplaceText)
    : Cp850Matcher(searchText, TextEncoding::Cp850), ReplaceText(replaceText), Utf8ReplaceText(utf8ReplaceText) {
  if (utf8SearchText && utf8ReplaceText && ValidUtf8(utf8ReplaceText->View()))
    Utf8Matcher.emplace(*utf8SearchText, TextEncoding::Utf8);
}

Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job) {
  const QualifiedName original = QualifiedOriginal(dos, job);
  const std::optional<Rewrite> rewrite = SearchFile(dos, channels, job, original);
  if (!rewrite) return 0;

  // A work file that an earlier run left behind is only a copy: its original still exists.
  if (IsWorkFile(original)) {
    channels.CloseAll();
    EachFileToDelete(dos, channels, original, [&](const std::string& path) { return dos.Delete(path); });
    return 0;
  }
  // The file is read again as its name gives it once the work file is held: the file scanned,
  // read from its start, where the name still gives it.
  const QualifiedName workFile = PlainName(QualifyInFolder(original, WorkFileName));
  channels.OpenOutput(workFile, OutputChannel);
  channels.ReopenInput(original, InputChannel, rewrite->Form.Ends);
  const Int16 changeCount = CopyChangingLines(channels, *rewrite->Words, *rewrite->Replacement, rewrite->Form.Ends);
  CheckFormAfterCopy(dos, channels, job, rewrite->Form);
  ReplaceOriginal(dos, channels, original, workFile);
  return changeCount;
}

void DeleteFile(DosServices& dos, const ChannelTable& channels, const Text& name) {
  EachFileToDelete(dos, channels, QualifyPath(dos, name), [&](const std::string& path) { return dos.Delete(path); });
}

Int16 PreviewRewrite(DosServices& dos, ChannelTable& channels, const RewriteJob& job, PreviewState& state) {
  const QualifiedName original = QualifiedOriginal(dos, job);
  const bool isWorkFile = IsWorkFile(original);
  // The real run's first rewrite in the folder has taken a leftover work file over and removed it,
  // so its search never meets it afterwards.
  if (isWorkFile && state.FolderRewritten) return 0;
  const std::optional<Rewrite> rewrite = SearchFile(dos, channels, job, original);
  if (!rewrite) return 0;
  channels.CloseAll();

  if (isWorkFile) {
    EachFileToDelete(dos, channels, original, [&](const std::string& path) { return dos.CheckDelete(path); });
    SayLeftover(dos, job.CurrentFile, "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle supprimera", "the real run will delete it");
    return 0;
  }

  const QualifiedName workFile = PlainName(QualifyInFolder(original, WorkFileName));
  channels.OpenInput(original, InputChannel, rewrite->Form.Ends);
  channels.CheckOutput(job.DirPrefix + Text(WorkFileName), OutputChannel);
  if (!state.FolderRewritten) {
    SearchBlock block;
    dos.SetTransferArea(block);
    const DosStatus left = dos.FindFirst(workFile.QualifiedPath.Str(), 0);
    RaiseOnDeviceFailure(left);
    if (left.Ok())
      SayLeftover(dos, job.DirPrefix + Text("ORVANDL.TMP"), "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle reprendra",
                  "the real run will take it over");
  }
  const TextForm form = DiffFormOf(rewrite->Form);
  HunkPlan plan(form);
  const Int16 changeCount = PreviewLines(channels, *rewrite, plan);
  // PreviewLines took the rest for the form already; the check reads on from there.
  CheckFormAfterCopy(dos, channels, job, rewrite->Form);
  CheckReplacement(dos, channels, original, workFile);
  RaiseOnRefusedReplacement(dos.CheckReplace(original.QualifiedPath.Str()));
  state.FolderRewritten = true;

  DiffWriter diff(dos, HostPathOf(dos, job.CurrentFile), job.CurrentFile, form, plan.Hunks());
  channels.OpenInput(original, InputChannel, rewrite->Form.Ends);
  PreviewLines(channels, *rewrite, diff);
  channels.CloseAll();
  return changeCount;
}

}  // namespace orvandl
