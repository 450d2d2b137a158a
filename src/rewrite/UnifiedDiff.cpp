// Hunks planned from the changes alone, then written with their context; line ends and a dropped
// tail said on lines of their own, as "\ No newline at end of file" is in other diffs.
#include "UnifiedDiff.h"

#include <algorithm>

#include "Cp850.h"

namespace orvandl {
namespace {

// How many lines the new text makes: in a file of LF lines an LF begins a new one.
std::uint64_t NewLines(const LineChange& change, const TextForm& form) {
  if (form.Ends != LineEnd::Lf) return 1;
  return 1 + static_cast<std::uint64_t>(std::count(change.NewText.begin(), change.NewText.end(), '\n'));
}

// A range of a hunk's header: its first line counted from 1 and its count, the count left out
// when it is 1, and the line before it given when it is empty, as diff writes them.
std::string Range(std::uint64_t start, std::uint64_t end) {
  const std::uint64_t count = end - start;
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

const char* EndName(LineEnd end) {
  switch (end) {
    case LineEnd::CrLf: return "CR LF";
    case LineEnd::Cr: return "CR";
    case LineEnd::Lf: return "LF";
    case LineEnd::None: break;
  }
  return "-";
}

}  // namespace

bool Differs(const LineChange& change) { return change.OldText != change.NewText || change.OldEnd != change.NewEnd; }

namespace {

enum class Backslash : std::uint8_t { Escaped, Kept };

std::string Escaped(std::string_view bytes, Backslash backslash) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte == 0x7F || (byte == '\\' && backslash == Backslash::Escaped)) {
      shown += "\\x";
      shown += Digits[byte >> 4];
      shown += Digits[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string EscapedText(std::string_view bytes) { return Escaped(bytes, Backslash::Escaped); }

// --- The plan ---

void HunkPlan::Line(const LineChange& change) {
  if (Differs(change)) {
    Change(1, NewLines(change, Form));
    return;
  }
  ++OldLine;
  ++NewLine;
  if (Open && ++Gap > 2 * Context) Close();
}

void HunkPlan::End(const DroppedTail& tail) {
  if (tail.Count > 0) Change(0, 0);
  if (Open) Close();
}

// Up to Context unchanged lines before a change lead its hunk; a change within 2 * Context lines
// of the last one joins its hunk.
void HunkPlan::Change(std::uint64_t oldLines, std::uint64_t newLines) {
  if (!Open) {
    const std::uint64_t lead = std::min(Context, OldLine - ClosedAt);
    Current = Hunk{OldLine - lead, OldLine, NewLine - lead, NewLine};
    Open = true;
  }
  OldLine += oldLines;
  NewLine += newLines;
  Current.OldEnd = OldLine;
  Current.NewEnd = NewLine;
  Gap = 0;
}

void HunkPlan::Close() {
  const std::uint64_t trailing = std::min(Gap, Context);
  Current.OldEnd += trailing;
  Current.NewEnd += trailing;
  Planned.push_back(Current);
  ClosedAt = Current.OldEnd;
  Open = false;
  Gap = 0;
}

// --- The writer ---

DiffWriter::DiffWriter(DosServices& dos, std::string hostPath, Text dosPath, TextForm form, std::vector<Hunk> hunks)
    : Dos(dos), HostPath(std::move(hostPath)), DosPath(std::move(dosPath)), Form(form), Hunks(std::move(hunks)),
      Utf8Errors(dos.ErrorsInUtf8()) {}

std::string DiffWriter::Shown(std::string_view text) const {
  return Utf8Errors ? Cp850ToUtf8(text) : std::string(text);
}

void DiffWriter::Line(const LineChange& change) {
  if (!InHunk && Next < Hunks.size() && Hunks[Next].OldStart == OldLine) BeginHunk();
  if (InHunk) {
    if (!Differs(change)) {
      Write(' ', change.OldText);
      EndNote(change.OldEnd);
    } else {
      Write('-', change.OldText);
      EndNote(change.OldEnd);
      std::string_view rest = change.NewText;
      for (std::size_t lf; Form.Ends == LineEnd::Lf && (lf = rest.find('\n')) != std::string_view::npos;) {
        Write('+', rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
      }
      Write('+', rest);
      EndNote(change.NewEnd);
    }
  }
  ++OldLine;
  if (InHunk && OldLine == Hunks[Next].OldEnd) {
    InHunk = false;
    ++Next;
  }
}

void DiffWriter::End(const DroppedTail& tail) {
  if (!InHunk && Next < Hunks.size() && Hunks[Next].OldStart == OldLine) BeginHunk();
  if (tail.Count == 0 || Hunks.empty() || Hunks.back().OldEnd != OldLine) return;
  const std::string count = std::to_string(tail.Count);
  const std::string bytes = EscapedText(tail.First) + (tail.Count > tail.First.size() ? "..." : "");
  const bool one = tail.Count == 1;
  Note(count + (one ? " octet supprim\x82" : " octets supprim\x82s") + " apr\x8As la fin du texte: " + bytes,
       count + (one ? " byte" : " bytes") + " dropped after the end of text: " + bytes);
}

// The file's header comes with its first hunk, so that a file whose bytes do not change shows nothing.
void DiffWriter::BeginHunk() {
  const Hunk& hunk = Hunks[Next];
  if (Next == 0) {
    // The host's name keeps its own bytes, Windows' separators among them, but those that would
    // break the line.
    const std::string names = Escaped(HostPath, Backslash::Kept) + "\t" + Shown(DosPath.View()) + " (" + EndName(Form.Ends) +
                              ", " + (Form.Utf8 ? "UTF-8" : "CP850") + ")";
    Dos.ChangeLine("--- " + names);
    Dos.ChangeLine("+++ " + names);
  }
  const std::string header =
      "@@ -" + Range(hunk.OldStart, hunk.OldEnd) + " +" + Range(hunk.NewStart, hunk.NewEnd) + " @@";
  Dos.ChangeLine(header);
  InHunk = true;
}

// A file's text in its own encoding: UTF-8 as it is, CP850 as its glyphs where standard error
// is read as UTF-8.
void DiffWriter::Write(char prefix, std::string_view text) {
  std::string line(1, prefix);
  line += EscapedText(text);
  if (!Form.Utf8 && Utf8Errors) line = Cp850ToUtf8(line);
  Dos.ChangeLine(line);
}

void DiffWriter::EndNote(LineEnd end) {
  if (end == Form.Ends) return;
  switch (end) {
    case LineEnd::CrLf: return Note("fin de ligne: CR LF", "line end: CR LF");
    case LineEnd::Cr: return Note("fin de ligne: CR seul", "line end: CR alone");
    case LineEnd::Lf: return Note("fin de ligne: LF seul", "line end: LF alone");
    case LineEnd::None: return Note("sans fin de ligne", "no line end");
  }
}

void DiffWriter::Note(std::string_view french, std::string_view english) {
  Dos.ChangeLine("\\ " + Shown(Dos.UserLanguage() == HostLanguage::French ? french : english));
}

}  // namespace orvandl
