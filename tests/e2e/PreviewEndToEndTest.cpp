// ORVANDL_PREVIEW=1 on real folders: the same standard output and exit code as the real run on a
// twin folder, nothing changed, and a diff that gives the real run's bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DiffApplier.h"
#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

const std::string PreviewFirst = "orvandl: aper\xC3\xA7u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\xC3\xA9\n";
const std::string PreviewLast = "orvandl: Aper\xC3\xA7u: aucun fichier modifi\xC3\xA9 (ORVANDL_PREVIEW)\n";
const std::string Leftover = "fichier de travail laiss\xC3\xA9 par une ex\xC3\xA9" "cution pr\xC3\xA9" "c\xC3\xA9" "dente";

// The host's own lines among what a run wrote on standard error, in order.
std::vector<std::string> HostLinesOf(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("orvandl: ", 0) == 0) lines.push_back(line);
  return lines;
}
const std::vector<std::string> Preview = {"ORVANDL_PREVIEW=1"};

// Everything of an entry that a preview must leave as it was.
struct EntryState {
  std::string Name;
  std::string Bytes;
  ino_t Inode = 0;
  mode_t Mode = 0;
  uid_t User = 0;
  gid_t Group = 0;
  std::int64_t Accessed = 0;
  std::int64_t Modified = 0;
  std::int64_t Changed = 0;
  std::string Attributes;
  bool operator==(const EntryState&) const = default;
};

void PrintTo(const EntryState& state, std::ostream* out) {
  *out << state.Name << " " << state.Bytes.size() << " bytes, inode " << state.Inode << ", mode " << std::oct
       << state.Mode << std::dec << ", " << state.User << ":" << state.Group << ", times " << state.Accessed << " "
       << state.Modified << " " << state.Changed << ", attributes " << ::testing::PrintToString(state.Attributes);
}

std::int64_t Nanoseconds(const struct timespec& time) { return time.tv_sec * 1000000000LL + time.tv_nsec; }

EntryState StateOf(const fs::path& path, const std::string& name) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  EntryState state{name, "", status.st_ino, status.st_mode, status.st_uid, status.st_gid,
                   Nanoseconds(status.st_atim), Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim), ""};
  // A folder's time of last access is the listing's to change; its entries and other times are not.
  if (S_ISDIR(status.st_mode)) state.Accessed = 0;
  if (S_ISREG(status.st_mode)) {
    // Read without a time of access of its own, which the next look would take for the preview's.
    const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    EXPECT_LE(0, fd) << path;
    char buffer[65536];
    for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
      state.Bytes.append(buffer, static_cast<std::size_t>(got));
    if (fd >= 0) close(fd);
  }
  char names[4096];
  const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  if (size > 0) state.Attributes.assign(names, static_cast<std::size_t>(size));
  return state;
}

enum class Access : std::uint8_t { Compared, Ignored };

// The folder itself and each of its entries, by name.
std::vector<EntryState> FolderState(const fs::path& folder, Access access = Access::Compared) {
  std::vector<EntryState> states{StateOf(folder, ".")};
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) states.push_back(StateOf(folder / name, name));
  if (access == Access::Ignored)
    for (EntryState& state : states) state.Accessed = 0;
  return states;
}

struct TestFile {
  std::string Name;
  std::string Bytes;
  mode_t Mode = 0644;
};

// The files written into a fresh folder, each with the same old times, so that a read that
// changed a time would show.
void WriteFolder(const ScratchDir& dir, const std::vector<TestFile>& files) {
  for (const TestFile& file : files) {
    const fs::path path = dir.Write(file.Name, file.Bytes);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    EXPECT_EQ(0, chmod(path.c_str(), file.Mode));
  }
}

// The preview on one folder and the real run on its twin, compared: the preview leaves its folder
// as it was, prints what the run prints and ends as it ends, and its diff gives the run's bytes.
void ExpectPreviewAsTheRun(const std::vector<TestFile>& files, const std::vector<std::string>& arguments) {
  ScratchDir previewed;
  ScratchDir real;
  WriteFolder(previewed, files);
  WriteFolder(real, files);
  const std::vector<EntryState> before = FolderState(previewed.Path());
  const RunResult preview = RunOrvandl(previewed.Path(), arguments, Preview);
  const RunResult run = RunOrvandl(real.Path(), arguments);
  EXPECT_EQ(before, FolderState(previewed.Path()));
  EXPECT_EQ(run.ExitCode, preview.ExitCode);
  EXPECT_EQ(run.Output, preview.Output);
  EXPECT_EQ(0u, preview.Errors.find(PreviewFirst)) << preview.Errors;
  EXPECT_EQ(preview.Errors.size() - PreviewLast.size(), preview.Errors.rfind(PreviewLast)) << preview.Errors;
  // Its host lines are the run's but its own: the same detail line after the same error.
  std::vector<std::string> previewLines = HostLinesOf(preview.Errors);
  std::erase_if(previewLines, [](const std::string& line) {
    return line.find("ORVANDL_PREVIEW") != std::string::npos || line.find(Leftover) != std::string::npos;
  });
  EXPECT_EQ(HostLinesOf(run.Errors), previewLines) << preview.Errors;

  std::map<std::string, std::string> old;
  for (const TestFile& file : files) old[file.Name] = file.Bytes;
  const AppliedDiff applied = ApplyPreviewDiff(preview.Errors, [&](const std::string& name) { return old[name]; }, true);
  EXPECT_EQ("", applied.Errors) << preview.Errors;
  for (const TestFile& file : files) {
    SCOPED_TRACE(file.Name);
    const auto shown = applied.Files.find(file.Name);
    // A leftover work file that the real run took over or deleted: the preview said so on a line of its own.
    if (!fs::exists(real / file.Name)) {
      EXPECT_EQ("ORVANDL.TMP", file.Name);
      EXPECT_EQ(applied.Files.end(), shown);
      continue;
    }
    const std::string after = real.Read(file.Name);
    if (after == file.Bytes) {
      EXPECT_EQ(applied.Files.end(), shown);
    } else {
      ASSERT_NE(applied.Files.end(), shown) << preview.Errors;
      EXPECT_EQ(after, shown->second) << preview.Errors;
    }
  }
}

// Random folders of a few files with long and short names, each in one of the four forms (DOS
// lines in CP850, Unix lines, UTF-8, one line without an end), a few binary or read-only, drawn from
// the bytes that matter to lines (CR, LF, 1Ah, bytes shown escaped, accented letters in both
// encodings), searched for an ASCII word or an accented one typed in UTF-8.
TEST(Preview, OnRandomFoldersOfEveryFormPrintsAndEndsAsTheRealRunAndItsDiffGivesItsBytes) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  const std::vector<std::string> names = {"a.txt", "B.INI", "my-long-notes.txt", "Config.Ini", "c", "d.e.f"};
  const std::vector<std::string> common = {"foo", "FOO", "caf\xC3\xA9", "x", "=", " ", "\\", "\t", "Caf\xC3\xA9 "};
  const std::vector<std::string> endsOf[] = {{"\r\n", "\r\n", "\r", "\n"}, {"\n"}, {"\n", "\r\n"}, {}};
  const std::vector<std::string> lettersOf[] = {{"\x82", "\x90"}, {}, {"\xC3\xA9", "\xC3\xBF", "\xE2\x80\x99"}, {"\xC3\xA9"}};
  const std::vector<std::string> words[] = {{"foo", "bar"}, {"caf\xC3\xA9", "th\xC3\xA9"}};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<TestFile> files;
    for (const std::string& name : names) {
      if (pick(2) == 0) continue;
      const std::size_t form = pick(4);
      std::vector<std::string> pieces = common;
      pieces.insert(pieces.end(), endsOf[form].begin(), endsOf[form].end());
      pieces.insert(pieces.end(), lettersOf[form].begin(), lettersOf[form].end());
      TestFile file{name, "", pick(12) == 0 ? 0444u : 0644u};
      for (std::size_t count = pick(14); count > 0; --count) file.Bytes += pieces[pick(pieces.size())];
      if (pick(4) == 0) file.Bytes += std::string(1 + pick(2), '\x1A');
      if (pick(10) == 0) file.Bytes.insert(pick(file.Bytes.size() + 1), std::string(1, '\0'));
      files.push_back(file);
    }
    if (files.empty()) continue;
    ExpectPreviewAsTheRun(files, words[pick(2)]);
    if (HasFailure()) return;
  }
}

TEST(Preview, StopsWhereTheRealRunStopsWithTheSameError) {
  const struct { const char* name; std::vector<TestFile> files; } rows[] = {
      {"a read-only file", {{"a.txt", "foo\r\n"}, {"b.txt", "x foo\r\n", 0444}, {"c.txt", "foo\r\n"}}},
      {"a line too long", {{"a.txt", "foo\r\n"}, {"b.txt", "foo\r\n" + std::string(32767, 'a') + "\r\n"}}},
      {"a leftover work file read-only", {{"a.txt", "foo\r\n"}, {"ORVANDL.TMP", "old", 0444}}},
      {"a binary, named in both runs", {{"prog.exe", std::string("\x7F" "ELF\0\0foo\r\n", 11)}, {"a.txt", "foo\n"}}},
      {"a long Unix line", {{"a.txt", "foo\n" + std::string(32767, 'a') + "\n"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectPreviewAsTheRun(row.files, {"foo", "bar"});
  }
}

TEST(Preview, LeavesALeftoverWorkFileAndSaysItIsOne) {
  const struct { const char* spec; std::string line; } rows[] = {
      // Taken over by the rewrite of a file in its folder.
      {"A.TXT", "orvandl: ORVANDL.TMP: " + Leftover + ", que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle reprendra\n"},
      // Met by the search, holding the text.
      {"ORVANDL.TMP", "orvandl: ORVANDL.TMP: " + Leftover + ", que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle supprimera\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spec);
    const std::vector<TestFile> files = {{"a.txt", "foo\r\n"}, {"ORVANDL.TMP", "foo old\r\n"}};
    ExpectPreviewAsTheRun(files, {"foo", "bar", row.spec});
    ScratchDir dir;
    WriteFolder(dir, files);
    const RunResult preview = RunOrvandl(dir.Path(), {"foo", "bar", row.spec}, Preview);
    EXPECT_NE(std::string::npos, preview.Errors.find(row.line)) << preview.Errors;
    EXPECT_EQ("foo old\r\n", dir.Read("ORVANDL.TMP"));
  }
}

TEST(Preview, AnyOtherValueOfTheVariableIsARealRun) {
  for (const char* value : {"0", "yes", "", "1 "}) {
    SCOPED_TRACE(value);
    ScratchDir dir;
    dir.Write("a.txt", "foo\r\n");
    const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"}, {std::string("ORVANDL_PREVIEW=") + value});
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(Banner + "A.TXT 1\r\n", run.Output);
    EXPECT_EQ("", run.Errors);
    EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  }
}

// CP850 text as its glyphs in UTF-8 where standard error is read as UTF-8, its bytes otherwise; a
// UTF-8 file's lines as they are.
TEST(Preview, FollowsTheLocalesLanguageAndCharacterSet) {
  const struct { const char* locale; std::string file; std::string first; std::string diff; } rows[] = {
      {"LC_ALL=C", "foo \x82t\x82\r\n", "orvandl: aper\x87u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\x82\n",
       "(CR LF, CP850)\n@@ -1 +1 @@\n-foo \x82t\x82\n+BAR \x82t\x82\n"},
      {"LC_ALL=en_US.UTF-8", "foo \x82t\x82\r\n", "orvandl: preview (ORVANDL_PREVIEW=1): no file will be changed\n",
       "(CR LF, CP850)\n@@ -1 +1 @@\n-foo \xC3\xA9t\xC3\xA9\n+BAR \xC3\xA9t\xC3\xA9\n"},
      // One line without an end keeps none.
      {"LC_ALL=en_US.UTF-8", "foo \x82t\x82", "orvandl: preview (ORVANDL_PREVIEW=1): no file will be changed\n",
       "(LF, CP850)\n@@ -1 +1 @@\n-foo \xC3\xA9t\xC3\xA9\n\\ no line end\n+BAR \xC3\xA9t\xC3\xA9\n\\ no line end\n"},
      {"LC_ALL=C.UTF-8", "foo \xC3\xA9t\xC3\xA9\nx\n", "orvandl: aper\xC3\xA7u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\xC3\xA9\n",
       "(LF, UTF-8)\n@@ -1,2 +1,2 @@\n-foo \xC3\xA9t\xC3\xA9\n+BAR \xC3\xA9t\xC3\xA9\n x\n"},
      {"LC_ALL=C", "foo \xC3\xA9t\xC3\xA9\nx\n", "orvandl: aper\x87u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\x82\n",
       "(LF, CP850)\n@@ -1,2 +1,2 @@\n-foo \xC3\xA9t\xC3\xA9\n+BAR \xC3\xA9t\xC3\xA9\n x\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + ::testing::PrintToString(row.file));
    ScratchDir dir;
    dir.Write("a.txt", row.file);
    const RunResult preview = RunOrvandl(dir.Path(), {"foo", "bar"}, {row.locale, "ORVANDL_PREVIEW=1"});
    EXPECT_EQ(0u, preview.Errors.find(row.first)) << preview.Errors;
    EXPECT_NE(std::string::npos, preview.Errors.find(row.diff)) << preview.Errors;
  }
}

// Traced by strace where it is installed: no open for writing, no entry made, removed or renamed,
// no lock taken or probed, no access changed.
TEST(Preview, MakesNoCallThatWritesLocksOrChangesAnEntry) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  WriteFolder(dir, {{"a.txt", "foo\r\n"}, {"b.txt", "x\r\nfoo"}, {"ORVANDL.TMP", "foo\r\n"}});
  const fs::path trace = dir / ".trace";
  const std::string command =
      "cd '" + dir.Path().string() + "' && ORVANDL_PREVIEW=1 strace -f -qq -o '" + trace.string() +
      "' -e trace=open,openat,openat2,creat,unlink,unlinkat,rename,renameat,renameat2,flock,fcntl,fchmod,fchmodat,"
      "fchown,fchownat,ftruncate,truncate,fsetxattr,fremovexattr,mkdir,mkdirat,link,linkat,symlinkat " ORVANDL_BINARY
      " foo bar >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::ifstream in(trace);
  std::string calls;
  for (std::string line; std::getline(in, line);) {
    const bool opensToWrite = line.find("open") != std::string::npos &&
                              (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                               line.find("O_CREAT") != std::string::npos || line.find("O_TRUNC") != std::string::npos);
    const bool locks = line.find("flock(") != std::string::npos || line.find("F_SETLK") != std::string::npos ||
                       line.find("F_OFD_") != std::string::npos || line.find("F_GETLK") != std::string::npos;
    const bool changes = line.find("open") == std::string::npos && line.find("fcntl") == std::string::npos &&
                         line.find("+++") == std::string::npos && line.find("---") == std::string::npos;
    // The sanitizers' own files lie outside the folder, under /proc and /dev.
    if ((opensToWrite && line.find("\"/proc") == std::string::npos && line.find("\"/dev") == std::string::npos) ||
        locks || changes)
      calls += line + "\n";
  }
  EXPECT_EQ("", calls);
}

// A real run that holds its work file while the preview looks at the same folder: the preview
// goes on without taking or probing the lock, and the real run is not disturbed.
TEST(Preview, GoesOnBesideARealRunThatHoldsItsWorkFile) {
  ScratchDir dir;
  ScratchDir pauses;
  dir.Write("a.txt", "foo\r\n");
  dir.Write("b.txt", "foo\r\n");
  PausePoint pause(pauses / "pause");
  RunOptions options;
  options.Environment = pause.Settings("after", "write", 1);
  options.Environment.push_back("LD_PRELOAD=" ORVANDL_HOST_FAULTS);
  options.Environment.push_back("ASAN_OPTIONS=exitcode=86:verify_asan_link_order=0");
  StartedRun real(dir.Path(), {"foo", "bar"}, options);
  ASSERT_TRUE(pause.Reached(real));
  ASSERT_TRUE(fs::exists(dir / "ORVANDL.TMP"));
  const RunResult preview = RunOrvandl(dir.Path(), {"foo", "bar"}, Preview);
  EXPECT_EQ(0, preview.ExitCode) << preview.Output;
  pause.Resume();
  const RunResult finished = real.Wait();
  EXPECT_EQ(0, finished.ExitCode) << finished.Output;
  EXPECT_EQ(finished.Output, preview.Output);
  EXPECT_NE(std::string::npos, finished.Output.find("A.TXT 1\r\n"));
  EXPECT_NE(std::string::npos, finished.Output.find("B.TXT 1\r\n"));
  EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  EXPECT_EQ("BAR\r\n", dir.Read("b.txt"));
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
}

// As another user: a file the user may not write, and one whose owner the user could not give the
// new file, stop the preview where they stop the real run.
TEST(Preview, PredictsTheRefusalsOfWriteAccessAndOwnershipAsAnotherUser) {
  if (!CanRunAsAnotherUser()) GTEST_SKIP() << "running as another user needs root";
  constexpr uid_t Her = 1000;
  const struct { uid_t owner; mode_t mode; int exitCode; } rows[] = {
      {Her, 0644, 1},        // may not write it
      {Her, 0666, 1},        // may write it, but could not give the new file her as owner
      {OtherUser, 0644, 0},  // the user's own
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.owner) + " " + std::to_string(row.mode));
    std::string outputs[2];
    for (const bool preview : {true, false}) {
      ScratchDir dir;
      chmod(dir.Path().c_str(), 0755);
      const fs::path file = dir.Write("shared/a.txt", "foo\r\n");
      ASSERT_EQ(0, lchown(file.c_str(), row.owner, row.owner));
      ASSERT_EQ(0, chmod(file.c_str(), row.mode));
      ASSERT_EQ(0, chown((dir / "shared").c_str(), 0, OtherUser));
      ASSERT_EQ(0, chmod((dir / "shared").c_str(), 02775));
      RunOptions options;
      options.User = OtherUser;
      if (preview) options.Environment = Preview;
      const std::vector<EntryState> before = FolderState(dir / "shared", Access::Ignored);
      const RunResult run = RunOrvandlWith(dir / "shared", {"foo", "bar"}, options);
      EXPECT_EQ(row.exitCode, run.ExitCode) << run.Output;
      outputs[preview ? 0 : 1] = run.Output;
      // Only a file's owner may read it without a new time of access, so that one may change.
      if (preview) {
        EXPECT_EQ(before, FolderState(dir / "shared", Access::Ignored));
      }
    }
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

}  // namespace
}  // namespace orvandl
