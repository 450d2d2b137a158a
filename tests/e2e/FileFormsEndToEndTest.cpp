// The forms of the files a modern host holds, on real folders: binaries left alone with a word on
// standard error, Unix lines kept as Unix lines, UTF-8 text matched as UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MixedFolder.h"
#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace mixed_folder;

TEST(FileForms, AMixedFolderTakesEachFilesOwnForm) {
  const struct { const char* locale; Expected expected; } rows[] = {{"C.UTF-8", UnderUtf8()}, {"C", UnderC()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    ScratchDir dir;
    for (const auto& [name, bytes] : MixedFiles()) dir.Write(name, bytes);
    const std::vector<std::string> environment = {std::string("LC_ALL=") + row.locale};
    const RunResult run = RunOrvandl(dir.Path(), {"caf\xC3\xA9", "CAF\xC3\x89"}, environment);
    EXPECT_EQ(0, run.ExitCode) << run.Output << run.Errors;

    EXPECT_EQ(Banner + ReportLines(dir.Path(), row.expected), run.Output);
    ExpectWarnings(run.Errors, row.expected.Warned);
    std::map<std::string, std::string> after;
    for (const auto& [name, bytes] : MixedFiles()) {
      SCOPED_TRACE(name);
      const auto changed = row.expected.Bytes.find(name);
      ExpectBytes(changed == row.expected.Bytes.end() ? bytes : changed->second, dir.Read(name));
      after[name] = dir.Read(name);
    }
    EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));

    // The run's own replacement holds the search text: a second run finds it again, and changes
    // nothing, neither a line end nor a byte.
    const RunResult again = RunOrvandl(dir.Path(), {"caf\xC3\xA9", "CAF\xC3\x89"}, environment);
    EXPECT_EQ(0, again.ExitCode) << again.Output << again.Errors;
    for (const auto& [name, bytes] : after) {
      SCOPED_TRACE(name);
      ExpectBytes(bytes, dir.Read(name));
    }
  }
}

// A folder in which only a binary holds the text: nothing changes, and the run says it found
// nothing.
TEST(FileForms, ARunInWhichOnlyABinaryHeldTheTextFindsNothing) {
  ScratchDir dir;
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR foo=1\r\n\0\x1A"s;
  dir.Write("image.png", png);
  dir.Write("a.txt", "nothing\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"ihdr", "x"});
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(Banner + NotFound, run.Output);
  ExpectWarnings(run.Errors, {});
  EXPECT_EQ(png, dir.Read("image.png"));
  // The DOS rules read the PNG up to its first 1Ah, where they would find PNG.
  const RunResult found = RunOrvandl(dir.Path(), {"png", "x"});
  EXPECT_EQ(Banner + NotFound, found.Output);
  ExpectWarnings(found.Errors, {"IMAGE.PNG: binaire"});
  EXPECT_EQ(png, dir.Read("image.png"));
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
}

}  // namespace
}  // namespace orvandl
