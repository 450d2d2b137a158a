// One file searched and rewritten through the work file, which then takes the file's place.
#include "FileRewriter.h"

#include <cstdint>
#include <optional>
#include <string>

#include "Cp850.h"
#include "FileSearch.h"
#include "ReplaceOriginal.h"

namespace orvandl {

namespace {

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
  while (!channels.AtEnd(FileChannel)) {
    const std::string_view lines =
        scanPairs ? channels.PlainLines(FileChannel, pairs, places) : channels.PlainLines(FileChannel);
    if (!lines.empty()) {
      const Occurrence at = scanPairs ? matcher.FindInPlainLines(lines, places) : matcher.FindInPlainLines(lines);
      if (!at) {
        channels.CopyPlainLines(WorkFileChannel, lines);
        channels.TakePlainLines(FileChannel, lines.size());
        continue;
      }
      // The lines before the one that holds the text go as they are; that one is changed.
      const std::size_t start = lines.rfind('\n', at.Position - 1) + 1;
      const std::size_t end = lines.find(dosLines ? '\r' : '\n', at.Position - 1);
      channels.CopyPlainLines(WorkFileChannel, lines.substr(0, start));
      ReplaceAt(changed, lines.substr(start, end - start), {at.Position - start, at.Length}, replacement);
      channels.TakePlainLines(FileChannel, end + (dosLines ? 2 : 1));
      ++changeCount;
      channels.WriteLine(WorkFileChannel, changed, terminator);
      continue;
    }
    channels.ReadLine(FileChannel, line);
    const Terminator ending = dosLines || channels.LineTerminated(FileChannel) ? terminator : Terminator::None;
    if (const Occurrence at = matcher.Find(line.View())) {
      ReplaceAt(changed, line.View(), at, replacement);
      ++changeCount;
      channels.WriteLine(WorkFileChannel, changed, ending);
    } else {
      channels.WriteLine(WorkFileChannel, line, ending);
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

}  // namespace

SearchWords::SearchWords(const Text& searchText, const Text& replaceText, const Text* utf8SearchText,
                         const Text* utf8ReplaceText)
    : Cp850Matcher(searchText, TextEncoding::Cp850), ReplaceText(replaceText), Utf8ReplaceText(utf8ReplaceText) {
  if (utf8SearchText && utf8ReplaceText && ValidUtf8(utf8ReplaceText->View()))
    Utf8Matcher.emplace(*utf8SearchText, TextEncoding::Utf8);
}

Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job) {
  const QualifiedName original = QualifiedOriginal(dos, job);
  const std::optional<FileToRewrite> rewrite = SearchFile(dos, channels, job, original);
  if (!rewrite) return 0;

  // A work file that an earlier run left behind is only a copy: its original still exists.
  if (IsWorkFile(original)) {
    channels.CloseAll();
    DeleteFile(dos, channels, original);
    return 0;
  }
  // The file is read again as its name gives it once the work file is held: the file scanned,
  // read from its start, where the name still gives it.
  const QualifiedName workFile = WorkFileBeside(original);
  channels.OpenOutput(workFile, WorkFileChannel);
  channels.ReopenInput(original, FileChannel, rewrite->Form.Ends);
  const Int16 changeCount = CopyChangingLines(channels, *rewrite->Words, *rewrite->Replacement, rewrite->Form.Ends);
  CheckFormAfterCopy(dos, channels, job, rewrite->Form);
  ReplaceOriginal(dos, channels, original, workFile);
  return changeCount;
}

}  // namespace orvandl
