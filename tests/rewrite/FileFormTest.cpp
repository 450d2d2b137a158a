// A file's form learned from its bytes: in blocks of every size, and as the line reader takes them.
#include "FileForm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ChannelTable.h"
#include "ReferenceLines.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

using namespace std::string_literals;

FileForm InBlocks(const std::string& bytes, std::size_t block, bool utf8CommandLine,
                  VectorWidth width = VectorWidth::Widest) {
  FormFacts facts(width);
  for (std::size_t at = 0; at < bytes.size(); at += block)
    facts.AddBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(block, bytes.size() - at));
  return facts.Form(utf8CommandLine);
}

FileForm Expected(const ReferenceForm& form) {
  if (form.Binary) return {.Binary = true};
  return {.Ends = form.Ends == 'D' ? LineEnds::Dos : form.Ends == 'U' ? LineEnds::Unix : LineEnds::None,
          .Encoding = form.Utf8 ? TextEncoding::Utf8 : TextEncoding::Cp850};
}

// What the line reader learns: the file's lines read by the rules of ends, then the rest for its
// form. And whether it shows mixed line ends.
FileForm ByTheLineReader(const std::string& bytes, std::uint16_t blockSize, LineEnds ends, bool utf8CommandLine,
                         bool* mixed = nullptr) {
  SimulatedDos dos;
  dos.SetChannelBlockSize(blockSize);
  dos.AddFile("C:\\IN.TXT", bytes);
  ChannelTable channels(dos);
  channels.OpenInput("C:\\IN.TXT", 1, ends);
  Text piece;
  while (!channels.AtEnd(1)) {
    if (const std::string_view lines = channels.PlainLines(1); !lines.empty()) {
      channels.TakePlainLines(1, lines.size());
      continue;
    }
    channels.ReadLinePiece(1, piece);
  }
  channels.ReadOnForForm(1);
  if (mixed) *mixed = channels.Facts(1).MixedEnds();
  const FileForm form = channels.Facts(1).Form(utf8CommandLine);
  channels.CloseAll();
  return form;
}

constexpr FileForm Binary{.Binary = true};
constexpr FileForm DosCp850{};
constexpr FileForm DosUtf8{.Encoding = TextEncoding::Utf8};
constexpr FileForm UnixCp850{.Ends = LineEnds::Unix};
constexpr FileForm UnixUtf8{.Ends = LineEnds::Unix, .Encoding = TextEncoding::Utf8};
constexpr FileForm NoneCp850{.Ends = LineEnds::None};
constexpr FileForm NoneUtf8{.Ends = LineEnds::None, .Encoding = TextEncoding::Utf8};

// Sequences of each length, 129 bytes in all, so that sequences fall at many places in the vectors.
const std::string LongUtf8 = [] {
  std::string text;
  for (int line = 0; line < 7; ++line) text += "caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80 x\n";
  return text + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
}();

TEST(FormFacts, ABinaryFirstThenTheLineEndsAndTheEncodingEachOnItsOwn) {
  const struct {
    const char* name;
    std::string bytes;
    FileForm underUtf8;
    FileForm underC;
  } rows[] = {
      {"a NUL anywhere", "abc\r\nd\0ef\r\n"s, Binary, Binary},
      {"a NUL after the first 1Ah", "abc\r\n\x1A\0"s, Binary, Binary},
      {"a PNG's start", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, Binary, Binary},
      {"UTF-16", "\xFF\xFE" "a\0b\0\r\0\n\0"s, Binary, Binary},
      {"1Ah bytes alone after the text", "abc\r\n\x1A\x1A\x1A", DosCp850, DosCp850},
      {"a CR only after the 1Ah: a byte other than 1Ah after it", "a\nb\n\x1A\r", Binary, Binary},
      {"an LF only after the 1Ah", "a\rb\r\x1A\n", Binary, Binary},
      {"CR LF lines in ASCII: as DOS wrote them", "foo=1\r\nbar\r\n", DosCp850, DosCp850},
      {"CR LF lines in UTF-8", "caf\xC3\xA9\r\n", DosUtf8, DosCp850},
      {"CR LF lines in CP850", "caf\x82\r\n", DosCp850, DosCp850},
      {"CR alone (Mac)", "a\rb\r", DosCp850, DosCp850},
      {"a stray CR in Unix text", "a\nb\r\nc\n", DosCp850, DosCp850},
      {"LF lines in ASCII", "a\nb\n", UnixUtf8, UnixCp850},
      {"LF lines in UTF-8, the last without its LF", "caf\xC3\xA9\nth\xC3\xA9", UnixUtf8, UnixCp850},
      {"LF lines in CP850", "caf\x82\n", UnixCp850, UnixCp850},
      {"LF bytes only", "\n\n\n", UnixUtf8, UnixCp850},
      {"neither CR nor LF", "foo bar", NoneUtf8, NoneCp850},
      {"invalid UTF-8 at the very last byte", "caf\xC3\xA9\n\xC3", UnixCp850, UnixCp850},
      {"a sequence cut by the end of text", "caf\xC3\x1A", NoneCp850, NoneCp850},
      {"a sequence cut by a line end", "caf\xC3\n\xA9", UnixCp850, UnixCp850},
      {"an overlong form", "\xC0\xAF\n", UnixCp850, UnixCp850},
      {"an overlong three-byte form", "\xE0\x9F\xBF\n", UnixCp850, UnixCp850},
      {"a surrogate", "\xED\xA0\x80\n", UnixCp850, UnixCp850},
      {"above U+10FFFF", "\xF4\x90\x80\x80\n", UnixCp850, UnixCp850},
      {"U+10FFFF and an emoji", "\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80\n", UnixUtf8, UnixCp850},
      {"Latin-1: read as CP850", "caf\xE9\n", UnixCp850, UnixCp850},
      {"a CP850 file whose bytes are valid UTF-8", "\xC4\xB3\r\n", DosUtf8, DosCp850},
      // Long enough for whole vectors, which meet the sequences at every place.
      {"long UTF-8 text", LongUtf8 + LongUtf8, UnixUtf8, UnixCp850},
      {"long UTF-8 text with a surrogate in it", LongUtf8 + "\xED\xA0\x80" + LongUtf8, UnixCp850, UnixCp850},
      {"long UTF-8 text with an overlong form in it", LongUtf8 + "\xF0\x8F\xBF\xBF" + LongUtf8, UnixCp850,
       UnixCp850},
      {"long UTF-8 text cut at its very end", LongUtf8 + LongUtf8 + "\xF0\x9F\x98", UnixCp850, UnixCp850},
      {"long UTF-8 text with a lead too large for a sequence", LongUtf8 + "\xF5" + LongUtf8, UnixCp850, UnixCp850},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool utf8 : {true, false}) {
      const FileForm expected = utf8 ? row.underUtf8 : row.underC;
      // The block reader's own reference agrees first.
      EXPECT_EQ(expected, Expected(ReferenceFormOf(row.bytes, utf8)));
      for (const std::size_t block : {1, 3, 16, 17, 64, 100, 4096}) {
        for (const VectorWidth width : {VectorWidth::Widest, VectorWidth::Sixteen}) {
          SCOPED_TRACE(testing::Message() << block << (width == VectorWidth::Widest ? " widest" : " sixteen"));
          EXPECT_EQ(expected, InBlocks(row.bytes, block, utf8, width));
          // After a few hundred bytes of text, which change nothing here, that 64 at a time may skip.
          EXPECT_EQ(expected, InBlocks(std::string(300, 'x') + row.bytes, block, utf8, width));
        }
      }
      EXPECT_EQ(expected, ByTheLineReader(row.bytes, 512, LineEnds::Dos, utf8));
    }
  }
}

// Random files of text and binary, through the blocks and through the line reader by either rules
// at both block sizes: the form that the byte-at-a-time reference gives, and the same mixed ends.
TEST(FormFacts, TheLineReaderAndTheBlocksLearnWhatTheReferenceDoes) {
  const std::vector<std::string> pieces = {"a", "b", " ", "=", "\r\n", "\n", "\r", "\xC3\xA9", "\xE2\x80\x99",
                                           "\x82", "\xC3", "\x1A", std::string(1, '\0'), "\x80"};
  std::mt19937 random(16);
  for (int file = 0; file < 400; ++file) {
    std::string bytes;
    const std::size_t size = random() % (file % 4 == 0 ? 70000 : 1200);
    // Mostly plain text, with the rarer pieces rarer still in most files.
    const std::size_t choices = file % 3 == 0 ? pieces.size() : file % 3 == 1 ? 9 : 5;
    while (bytes.size() < size) {
      const std::size_t kind = random() % 8;
      bytes += kind < 5 ? pieces[random() % 3] : pieces[random() % choices];
    }
    const bool utf8 = file % 2 == 0;
    SCOPED_TRACE(testing::Message() << "file " << file << ", " << bytes.size() << " bytes");
    const ReferenceForm reference = ReferenceFormOf(bytes, utf8);
    const FileForm expected = Expected(reference);
    const std::size_t block = 1 + random() % 200;
    ASSERT_EQ(expected, InBlocks(bytes, block, utf8));
    ASSERT_EQ(expected, InBlocks(bytes, block, utf8, VectorWidth::Sixteen));
    for (const std::uint16_t blockSize : {512, 32768}) {
      bool mixed = false;
      ASSERT_EQ(expected, ByTheLineReader(bytes, blockSize, LineEnds::Dos, utf8, &mixed));
      if (!reference.Binary) {
        ASSERT_EQ(reference.Mixed, mixed);
      }
      if (expected.Ends != LineEnds::Dos) {
        ASSERT_EQ(expected, ByTheLineReader(bytes, blockSize, LineEnds::Unix, utf8));
      }
    }
  }
}

}  // namespace
}  // namespace orvandl
