// The search of one file's lines for the words of each encoding, and what the rewrite and its
// preview decide from it.
#include "FileSearch.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "Cp850.h"
#include "NumberedError.h"

namespace orvandl {

namespace {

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
class TextSearch {
 public:
  TextSearch(ChannelTable& channels, const Matcher& cp850, const Matcher* utf8);
  Findings Run();

 private:
  // What is searched: plain lines as ChannelTable::PlainLines gives them, or a line or a window
  // of one.
  enum class Bytes : std::uint8_t { PlainLines, Line };

  bool Utf8Counts() const { return Utf8 && !Found.Utf8 && Facts.Utf8Possible() && !Facts.Binary(); }
  bool Done() const { return Found.Cp850 && !Utf8Counts(); }
  // Both encodings' words find the same occurrence where the bytes it covers are plain ASCII.
  bool SameBytes(std::string_view text, const Occurrence& at) const {
    return Utf8 && Utf8->Folded() == Cp850.Folded() && PlainAscii(text.substr(at.Position - 1, at.Length));
  }
  Occurrence FindWith(const Matcher& matcher, std::string_view text, Bytes bytes) const;
  void Search(std::string_view text, Bytes bytes);
  // The plain lines next in the channel's buffer, taken and searched; false when there are none.
  bool SearchPlainLines();
  // The next line, piece by piece where it is too long for a text.
  void SearchNextLine();

  ChannelTable& Channels;
  const Matcher& Cp850;
  const Matcher* Utf8;
  const FormFacts& Facts;
  // Alike folded texts find alike in plain ASCII: until a byte of 80h or more comes, one search does.
  const bool Alike;
  // The bytes of a window kept for the next piece: an occurrence that began in them ends there.
  std::size_t Kept;
  Findings Found;
  // The plain lines are scanned for the pairs of the words looked for first, on the way.
  const Matcher* Scanned = nullptr;
  PairPlaces Places;
  Text Piece;
  std::string Window;
};

TextSearch::TextSearch(ChannelTable& channels, const Matcher& cp850, const Matcher* utf8)
    : Channels(channels),
      Cp850(cp850),
      Utf8(utf8),
      Facts(channels.Facts(FileChannel)),
      Alike(utf8 && utf8->Folded() == cp850.Folded() && PlainAscii(cp850.Folded())) {
  std::size_t longest = cp850.LongestOccurrence();
  if (utf8) longest = std::max(longest, utf8->LongestOccurrence());
  Kept = std::max<std::size_t>(longest, 1) - 1;
}

Findings TextSearch::Run() {
  while (!Done() && !Channels.AtEnd(FileChannel))
    if (!SearchPlainLines()) SearchNextLine();
  return Found;
}

Occurrence TextSearch::FindWith(const Matcher& matcher, std::string_view text, Bytes bytes) const {
  if (bytes == Bytes::Line) return matcher.Find(text);
  return &matcher == Scanned ? matcher.FindInPlainLines(text, Places) : matcher.FindInPlainLines(text);
}

void TextSearch::Search(std::string_view text, Bytes bytes) {
  // Plain lines in which the CP850 words, alike in plain ASCII, found nothing.
  bool noAsciiOccurrence = false;
  if (!Found.Cp850) {
    if (const Occurrence at = FindWith(Cp850, text, bytes)) {
      Found.Cp850 = true;
      Found.Utf8 = Found.Utf8 || SameBytes(text, at);
    } else {
      noAsciiOccurrence = Alike && bytes == Bytes::PlainLines;
    }
  }
  if (Utf8Counts() && (!Alike || Facts.HighSeen()))
    if (const Occurrence at = noAsciiOccurrence ? Utf8->FindInPlainLinesBeyondAscii(text) : FindWith(*Utf8, text, bytes)) {
      Found.Utf8 = true;
      Found.Cp850 = Found.Cp850 || SameBytes(text, at);
    }
}

bool TextSearch::SearchPlainLines() {
  Scanned = !Found.Cp850 ? &Cp850 : Utf8Counts() ? Utf8 : nullptr;
  if (Scanned && !Scanned->PairsInPlainLines()) Scanned = nullptr;
  const std::string_view lines =
      Scanned ? Channels.PlainLines(FileChannel, Scanned->Pairs(), Places) : Channels.PlainLines(FileChannel);
  if (lines.empty()) return false;
  Channels.TakePlainLines(FileChannel, lines.size());
  Search(lines, Bytes::PlainLines);
  return true;
}

void TextSearch::SearchNextLine() {
  bool morePieces = Channels.ReadLinePiece(FileChannel, Piece);
  if (!morePieces) {
    Search(Piece.View(), Bytes::Line);
    return;
  }
  try {
    Window.reserve(2 * Text::MaxLength);
  } catch (const std::bad_alloc&) {
    RaiseError(14);
  }
  Window.assign(Piece.View());
  while (morePieces) {
    Search(Window, Bytes::Line);
    if (Done()) return;
    // An occurrence that began in the kept bytes ends in the next piece.
    Window.erase(0, Window.size() - std::min(Window.size(), Kept));
    morePieces = Channels.ReadLinePiece(FileChannel, Piece);
    Window.append(Piece.View());
  }
  Search(Window, Bytes::Line);
}

// A qualified name that must not be a pattern.
QualifiedName PlainName(QualifiedName qualified) {
  if (qualified.HasWildcard) RaiseError(64);
  return qualified;
}

}  // namespace

QualifiedName QualifiedOriginal(DosServices& dos, const RewriteJob& job) {
  const std::string_view bareName =
      job.CurrentFile.View().substr(std::min(job.DirPrefix.Length(), job.CurrentFile.Length()));
  return PlainName(job.Searched ? QualifyInFolder(*job.Searched, bareName) : QualifyPath(dos, job.CurrentFile));
}

QualifiedName WorkFileBeside(const QualifiedName& original) {
  return PlainName(QualifyInFolder(original, WorkFileName));
}

bool IsWorkFile(const QualifiedName& name) {
  return UpperAtoZ(name.QualifiedPath.View().substr(name.NameStart - 1)) == WorkFileDosName;
}

std::optional<FileToRewrite> SearchFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job,
                                        const QualifiedName& original) {
  const SearchWords& words = job.Words;
  const Matcher* utf8 = words.Utf8();
  channels.OpenInput(original, FileChannel);
  const Findings found = TextSearch(channels, words.Cp850(), utf8 && utf8->Findable() ? utf8 : nullptr).Run();
  if (!found.Cp850 && !found.Utf8) {
    channels.CloseAll();
    return std::nullopt;
  }
  // A finding counts only in the file's form, which its last byte may still change.
  channels.ReadOnForForm(FileChannel);
  const FileForm form = channels.Facts(FileChannel).Form(words.Utf8CommandLine());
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
  return FileToRewrite{form, matcher, &words.Replacement(form.Encoding)};
}

void ReplaceAt(Text& changed, std::string_view line, const Occurrence& at, const Text& replacement) {
  changed.Clear();
  changed.Append(line.substr(0, at.Position - 1));
  changed += replacement;
  changed.Append(line.substr(at.Position - 1 + at.Length));
}

void CheckFormAfterCopy(DosServices& dos, ChannelTable& channels, const RewriteJob& job, const FileForm& form) {
  channels.ReadOnForForm(FileChannel);
  const bool sameForm = channels.Facts(FileChannel).Form(job.Words.Utf8CommandLine()) == form;
  const bool mixedEnds = channels.Facts(FileChannel).MixedEnds();
  channels.CloseAll();
  if (!sameForm) RaiseError(75);
  if (mixedEnds)
    SayOfFile(dos, job.CurrentFile, "fins de ligne mixtes, lu comme texte DOS", "mixed line ends, read as DOS text");
}

void SayOfFile(DosServices& dos, const Text& file, std::string_view french, std::string_view english) {
  const std::string name = Cp850ToUtf8(file.View());
  dos.HostLine(name + ": " + std::string(french), name + ": " + std::string(english));
}

}  // namespace orvandl
