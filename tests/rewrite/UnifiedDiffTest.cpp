// The preview's diff: where its hunks lie, and how its lines show a file's bytes.
#include "UnifiedDiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDos.h"

namespace orvandl {
namespace {

// A file of lines, "x" for a line that changes and "." for one that stays, through the plan.
std::vector<Hunk> Planned(std::string_view lines, bool tailDropped = false) {
  HunkPlan plan(TextForm{});
  // Both ends are CR LF before and after, so the text alone, "a" to "b", makes a line count as
  // changed.
  for (const char line : lines) plan.Line(LineChange{"a", LineEnd::CrLf, line == 'x' ? "b" : "a", LineEnd::CrLf});
  plan.End(DroppedTail{tailDropped ? 1u : 0u, tailDropped ? "\x1A" : ""});
  return plan.Hunks();
}

TEST(HunkPlan, TakesTwoLinesOfContextAndJoinsChangesAtMostFourLinesApart) {
  const struct { const char* lines; bool tail; std::vector<Hunk> hunks; } rows[] = {
      {"x", false, {{0, 1, 0, 1}}},
      {"..x..", false, {{0, 5, 0, 5}}},
      {"....x....", false, {{2, 7, 2, 7}}},
      {"x....x", false, {{0, 6, 0, 6}}},
      {"x.....x", false, {{0, 3, 0, 3}, {4, 7, 4, 7}}},
      {"..x......x..", false, {{0, 5, 0, 5}, {7, 12, 7, 12}}},
      {".....", false, {}},
      // A tail dropped after the end of text is a change after the last line.
      {"x....", true, {{0, 5, 0, 5}}},
      {"x.....", true, {{0, 3, 0, 3}, {4, 6, 4, 6}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    EXPECT_EQ(row.hunks, Planned(row.lines, row.tail));
  }
}

// The first line becomes A and B, two new lines for one old; with the unchanged x that makes old 0
// to 2 against new 0 to 3.
TEST(HunkPlan, CountsTheNewLinesThatAnLfMakesInAFileOfLfLines) {
  HunkPlan plan(TextForm{LineEnd::Lf, false});
  plan.Line(LineChange{"foo", LineEnd::Lf, "A\nB", LineEnd::Lf});
  plan.Line(LineChange{"x", LineEnd::Lf, "x", LineEnd::Lf});
  plan.End({});
  EXPECT_EQ((std::vector<Hunk>{{0, 2, 0, 3}}), plan.Hunks());
}

// The backslash is escaped too, so that the text reads back in one way only: a path with \n in it
// would otherwise look like an LF. Bytes from 80h up pass unchanged.
TEST(UnifiedDiff, ShowsControlBytesDeleteAndBackslashEscapedAndAnLfAsNewline) {
  const struct { std::string bytes; std::string shown; } rows[] = {
      {"plain text = 1", "plain text = 1"},
      {"a\tb", "a\\x09b"},
      {"C:\\JEUX", "C:\\x5CJEUX"},
      {"one\ntwo", "one\\ntwo"},
      {std::string("\0\r\x1A\x1F\x7F", 5), "\\x00\\x0D\\x1A\\x1F\\x7F"},
      {"\x82t\x82", "\x82t\x82"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(row.shown, EscapedText(row.bytes));
  }
}

// The lines of a file, each one as it was and as it becomes, through both passes.
std::string Diff(SimulatedDos& dos, const std::vector<LineChange>& lines, const DroppedTail& tail = {},
                 TextForm form = {}) {
  // The plan must see every line and the tail before the writer is made, since the writer takes
  // the finished hunks; it then gets the same lines in the same order.
  HunkPlan plan(form);
  for (const LineChange& line : lines) plan.Line(line);
  plan.End(tail);
  DiffWriter writer(dos, "jeux/b.ini", "JEUX\\B.INI", form, plan.Hunks());
  for (const LineChange& line : lines) writer.Line(line);
  writer.End(tail);
  return dos.ErrorOutput();
}

LineChange Same(std::string_view text) { return {text, LineEnd::CrLf, text, LineEnd::CrLf}; }
// The end given is the old line's; the new one is CR LF, so equal texts can still make a change.
LineChange Changed(std::string_view from, std::string_view to, LineEnd end = LineEnd::CrLf) {
  return {from, end, to, LineEnd::CrLf};
}

TEST(UnifiedDiff, NamesTheFileByItsHostNameAndDosPathThenGivesEachHunk) {
  SimulatedDos dos;
  EXPECT_EQ("--- jeux/b.ini\tJEUX\\B.INI (CR LF, CP850)\n"
            "+++ jeux/b.ini\tJEUX\\B.INI (CR LF, CP850)\n"
            "@@ -2,5 +2,5 @@\n"
            " b\n"
            " c\n"
            "-foo=1\n"
            "+BAR=1\n"
            " d\n"
            " e\n"
            "@@ -8,3 +8,3 @@\n"
            " g\n"
            " h\n"
            "-foo\n"
            "+BAR\n",
            Diff(dos, {Same("a"), Same("b"), Same("c"), Changed("foo=1", "BAR=1"), Same("d"), Same("e"), Same("f"),
                       Same("g"), Same("h"), Changed("foo", "BAR")}));
}

// The two name lines depend on a hunk: with none, the output stays wholly empty.
TEST(UnifiedDiff, WritesNothingForAFileWhoseBytesStayTheSame) {
  SimulatedDos dos;
  EXPECT_EQ("", Diff(dos, {Same("a"), Changed("FOO", "FOO")}));
}

// Only the old lines get a note, because the new ones end in CR LF as the file's form does. Notes
// and the tail's line are not counted, so the header stays at 2 lines on each side.
TEST(UnifiedDiff, SaysEveryChangeOfALineEndAndTheTailDroppedOnALineOfItsOwn) {
  const struct { bool english; std::string diff; } rows[] = {
      {false,
       "@@ -1,2 +1,2 @@\n"
       "-x\n\\ fin de ligne: CR seul\n+x\n"
       "-foo\n\\ sans fin de ligne\n+BAR\n"
       "\\ 3 octets supprim\x82s apr\x8As la fin du texte: \\x1A\\x1A\\x1A\n"},
      {true,
       "@@ -1,2 +1,2 @@\n"
       "-x\n\\ line end: CR alone\n+x\n"
       "-foo\n\\ no line end\n+BAR\n"
       "\\ 3 bytes dropped after the end of text: \\x1A\\x1A\\x1A\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.english);
    SimulatedDos dos;
    if (row.english) dos.SetUserLanguage(HostLanguage::English);
    const std::string diff = Diff(dos, {Changed("x", "x", LineEnd::Cr), Changed("foo", "BAR", LineEnd::None)},
                                  DroppedTail{3, "\x1A\x1A\x1A"});
    EXPECT_EQ(row.diff, diff.substr(diff.find("@@")));
  }
}

// 82h in CP850 is C3h A9h in UTF-8. It is converted only where a CP850 file meets a UTF-8 standard
// error; the other three rows keep their bytes.
TEST(UnifiedDiff, ShowsCp850AsGlyphsWhereStandardErrorIsReadAsUtf8AndUtf8TextAsItIs) {
  const struct { bool utf8Errors; bool utf8File; std::string line; std::string shown; } rows[] = {
      {false, false, "caf\x82", "+caf\x82\n"},
      {true, false, "caf\x82", "+caf\xC3\xA9\n"},
      {true, true, "caf\xC3\xA9", "+caf\xC3\xA9\n"},
      {false, true, "caf\xC3\xA9", "+caf\xC3\xA9\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    SimulatedDos dos;
    if (row.utf8Errors) dos.SetErrorsInUtf8();
    const std::string diff = Diff(dos, {Changed("x", row.line)}, {}, TextForm{LineEnd::CrLf, row.utf8File});
    EXPECT_NE(std::string::npos, diff.find("\n" + row.shown)) << diff;
    EXPECT_NE(std::string::npos, diff.find(row.utf8File ? "(CR LF, UTF-8)" : "(CR LF, CP850)"));
  }
}

// The LF in the new text makes two + lines, so 2 old lines stand against 3 new. The unchanged x
// has no end on either side and gets a single note.
TEST(UnifiedDiff, SplitsANewLfLineAndSaysALastLineWithoutItsEnd) {
  SimulatedDos dos;
  const std::string diff = Diff(dos, {{"foo", LineEnd::Lf, "A\nB", LineEnd::Lf}, {"x", LineEnd::None, "x", LineEnd::None}},
                                {}, TextForm{LineEnd::Lf, true});
  EXPECT_EQ("@@ -1,2 +1,3 @@\n-foo\n+A\n+B\n x\n\\ sans fin de ligne\n", diff.substr(diff.find("@@")));
}

}  // namespace
}  // namespace orvandl
