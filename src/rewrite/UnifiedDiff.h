// A preview's changes as a unified diff on standard error, with 2 lines of context, each byte
// shown so that the diff can be applied back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ChannelTable.h"
#include "DosServices.h"
#include "Text.h"

namespace orvandl {

// How a file's text is held: the end that each written line takes, and its encoding.
struct TextForm {
  LineEnd Ends = LineEnd::CrLf;
  bool Utf8 = false;
};

// One line as it was read, with its end, and what the rewrite writes for it. In a file of LF
// lines, an LF in the new text begins a new line.
struct LineChange {
  std::string_view OldText;
  LineEnd OldEnd = LineEnd::CrLf;
  std::string_view NewText;
  LineEnd NewEnd = LineEnd::CrLf;
};

// What a rewrite leaves out after the end of text: the bytes from its first 1Ah to the file's end.
struct DroppedTail {
  std::uint64_t Count = 0;
  // The first of them, up to ShownBytes.
  std::string First;
  static constexpr std::size_t ShownBytes = 16;
};

// Where a hunk lies, in lines counted from 0, end excluded, in the old file and in the new one.
struct Hunk {
  std::uint64_t OldStart = 0;
  std::uint64_t OldEnd = 0;
  std::uint64_t NewStart = 0;
  std::uint64_t NewEnd = 0;

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// What takes a file's lines one by one, in order, and then its end.
class LineChanges {
 public:
  virtual ~LineChanges() = default;
  virtual void Line(const LineChange& change) = 0;
  virtual void End(const DroppedTail& tail) = 0;
};

// The lines a rewrite changes: where the bytes written differ from the bytes read, line end
// included.
bool Differs(const LineChange& change);

// The bytes of a line as a diff shows them: bytes below 20h, 7Fh and "\" as \xHH, an LF (inside a
// DOS line) as \n, every other byte as it is.
std::string EscapedText(std::string_view bytes);

// The first pass: which lines the hunks take, so that the second can write each hunk's header
// before its lines without holding them. A dropped tail is a change after the last line.
class HunkPlan final : public LineChanges {
 public:
  static constexpr std::uint64_t Context = 2;

  explicit HunkPlan(TextForm form) : Form(form) {}
  void Line(const LineChange& change) override;
  void End(const DroppedTail& tail) override;
  const std::vector<Hunk>& Hunks() const { return Planned; }

 private:
  void Change(std::uint64_t oldLines, std::uint64_t newLines);
  void Close();

  TextForm Form;
  std::vector<Hunk> Planned;
  Hunk Current;
  bool Open = false;
  std::uint64_t OldLine = 0;
  std::uint64_t NewLine = 0;
  // Unchanged lines since the open hunk's last change.
  std::uint64_t Gap = 0;
  // Where the last hunk closed: only the lines after it may lead the next one.
  std::uint64_t ClosedAt = 0;
};

// The second pass: the file's two header lines, then its hunks, written through the services.
// Nothing at all for a file whose bytes do not change.
class DiffWriter final : public LineChanges {
 public:
  // hostPath: the file as the host names it (UTF-8); dosPath: as the report line names it.
  DiffWriter(DosServices& dos, std::string hostPath, Text dosPath, TextForm form, std::vector<Hunk> hunks);
  void Line(const LineChange& change) override;
  void End(const DroppedTail& tail) override;

 private:
  void BeginHunk();
  void Write(char prefix, std::string_view text);
  void EndNote(LineEnd end);
  void Note(std::string_view french, std::string_view english);
  // Program texts (CP850) as standard error shows them.
  std::string Shown(std::string_view text) const;

  DosServices& Dos;
  std::string HostPath;
  Text DosPath;
  TextForm Form;
  std::vector<Hunk> Hunks;
  bool Utf8Errors = false;
  std::size_t Next = 0;
  bool InHunk = false;
  std::uint64_t OldLine = 0;
};

}  // namespace orvandl
