// The old file cut into lines by its form, as the diff's header names it, and each hunk checked
// against those lines before its new lines take their place.
#include "DiffApplier.h"

#include <cstdlib>
#include <vector>

#include "Cp850.h"

namespace orvandl {
namespace {

struct Line {
  std::string Text;
  std::string End;
};

struct Form {
  std::string End = "\r\n";
  bool Utf8 = false;
};

// A DOS file's lines: a CR ends one and takes an LF after it; right after an LF a CR is a byte of
// the line. An LF file's: an LF ends one. Either way the text ends at its first 1Ah.
std::vector<Line> LinesOf(const std::string& bytes, const Form& form, std::string& tail) {
  const std::size_t textEnd = std::min(bytes.find('\x1A'), bytes.size());
  tail = bytes.substr(textEnd);
  std::vector<Line> lines;
  Line line;
  bool afterLf = false;
  for (std::size_t at = 0; at < textEnd; ++at) {
    const char byte = bytes[at];
    const bool ends = form.End == "\n" ? byte == '\n' : byte == '\r' && !afterLf;
    if (!ends) {
      line.Text += byte;
      afterLf = byte == '\n';
      continue;
    }
    line.End = byte;
    if (byte == '\r' && at + 1 < textEnd && bytes[at + 1] == '\n') line.End += bytes[++at];
    lines.push_back(std::move(line));
    line = {};
    afterLf = false;
  }
  if (!line.Text.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string Unescaped(std::string_view shown) {
  std::string bytes;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] == '\\' && at + 1 < shown.size() && shown[at + 1] == 'n') {
      bytes += '\n';
      ++at;
    } else if (shown[at] == '\\' && at + 3 < shown.size() && shown[at + 1] == 'x') {
      bytes += static_cast<char>(std::strtol(std::string(shown.substr(at + 2, 2)).c_str(), nullptr, 16));
      at += 3;
    } else {
      bytes += shown[at];
    }
  }
  return bytes;
}

// The line end a note gives, or "?" for the note of a dropped tail.
std::string EndOfNote(std::string_view note) {
  if (note.find("CR LF") != std::string_view::npos) return "\r\n";
  if (note.find("CR") != std::string_view::npos) return "\r";
  if (note.find("LF") != std::string_view::npos) return "\n";
  if (note.find("\\x1A") != std::string_view::npos) return "?";
  return "";
}

class Applier {
 public:
  Applier(const std::function<std::string(const std::string&)>& oldBytes, bool glyphs)
      : OldBytes(oldBytes), Glyphs(glyphs) {}

  void Take(std::string_view line) {
    if (line.rfind("orvandl: ", 0) == 0) return;
    if (line.rfind("--- ", 0) == 0) return Begin(line.substr(4));
    if (line.rfind("+++ ", 0) == 0 || Name.empty()) return;
    if (line.rfind("@@ -", 0) == 0) return Hunk(line);
    if (line.rfind("\\ ", 0) == 0) return Note(line.substr(2));
    if (line.empty()) return Fail("an empty line");
    const std::string text = Decoded(line.substr(1));
    switch (line[0]) {
      case ' ':
        Old(text);
        Result.Files[Name] += text + OldLine.End;
        Last = &Result.Files[Name];
        LastEnd = OldLine.End;
        break;
      case '-':
        Old(text);
        Last = nullptr;
        break;
      case '+':
        Result.Files[Name] += text + FileForm.End;
        Last = &Result.Files[Name];
        LastEnd = FileForm.End;
        break;
      default: Fail("a line that is no diff's: " + std::string(line));
    }
  }

  AppliedDiff Finish() {
    End();
    return std::move(Result);
  }

 private:
  void Fail(const std::string& what) { Result.Errors += Name + ": " + what + "\n"; }

  std::string Decoded(std::string_view shown) const {
    return Unescaped(Glyphs && !FileForm.Utf8 ? Utf8ToCp850(shown) : std::string(shown));
  }

  void Begin(std::string_view names) {
    End();
    const std::size_t tab = names.find('\t');
    Name = Unescaped(names.substr(0, tab));
    FileForm = {};
    if (names.find("(LF,") != std::string_view::npos) FileForm.End = "\n";
    FileForm.Utf8 = names.find(", UTF-8)") != std::string_view::npos;
    Lines = LinesOf(OldBytes(Name), FileForm, Tail);
    Next = 0;
    TailDropped = false;
    Result.Files[Name].clear();
  }

  void Hunk(std::string_view header) {
    std::size_t start = std::strtoull(std::string(header.substr(4)).c_str(), nullptr, 10);
    const std::size_t comma = header.find(',');
    const bool empty = comma < header.find(' ', 4) && header.substr(comma, 3) == ",0 ";
    if (!empty && start > 0) --start;
    if (start < Next || start > Lines.size()) return Fail("a hunk out of place: " + std::string(header));
    Copy(start);
  }

  void Copy(std::size_t until) {
    for (; Next < until; ++Next) Result.Files[Name] += Lines[Next].Text + Lines[Next].End;
  }

  // The next old line, which the diff's line must show as it is.
  void Old(const std::string& text) {
    if (Next >= Lines.size()) return Fail("past the old file's end");
    OldLine = Lines[Next++];
    if (OldLine.Text != text) Fail("an old line that differs: " + text);
  }

  void Note(std::string_view note) {
    const std::string end = EndOfNote(note);
    if (end == "?") {
      TailDropped = true;
      return;
    }
    // After an old line its own end, which must be the one it has; after a new one the end it takes.
    if (!Last) {
      if (OldLine.End != end) Fail("an old line end that differs");
      return;
    }
    Last->resize(Last->size() - LastEnd.size());
    *Last += end;
    LastEnd = end;
  }

  void End() {
    if (Name.empty()) return;
    Copy(Lines.size());
    if (!TailDropped) Result.Files[Name] += Tail;
    Name.clear();
  }

  const std::function<std::string(const std::string&)>& OldBytes;
  bool Glyphs;
  AppliedDiff Result;
  std::string Name;
  Form FileForm;
  std::vector<Line> Lines;
  std::string Tail;
  std::size_t Next = 0;
  bool TailDropped = false;
  Line OldLine;
  std::string* Last = nullptr;
  std::string LastEnd;
};

}  // namespace

AppliedDiff ApplyPreviewDiff(std::string_view errors, const std::function<std::string(const std::string&)>& oldBytes,
                             bool glyphs) {
  Applier applier(oldBytes, glyphs);
  for (std::size_t start = 0; start < errors.size();) {
    std::size_t end = errors.find('\n', start);
    if (end == std::string_view::npos) end = errors.size();
    std::string_view line = errors.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && line.rfind("orvandl: ", 0) == 0) line.remove_suffix(1);
    applier.Take(line);
    start = end + 1;
  }
  return applier.Finish();
}

}  // namespace orvandl
