// orvandl.exe on real folders, started as cmd.exe starts a program: one command line, standard
// output and standard error pipes, standard input NUL. The expected bytes are the POSIX end-to-end
// tests' own for the same scenarios.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "../MixedFolder.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

const std::string Banner = "Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d'ORVANDL, licence MIT\r\n";
const std::string NotFound = "\r\nTexte non trouv\x82.\r\n";
const std::string ErrorLine = "L'erreur suivante c'est produite: ";

struct RunResult {
  std::string Output;
  std::string Errors;
  DWORD ExitCode = 0xFFFFFFFF;
};

// orvandl.exe is built beside this test program.
std::wstring ProgramPath() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return (fs::path(self).parent_path() / L"orvandl.exe").wstring();
}

std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(pipe, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  return bytes;
}

// Runs the program in the working directory with this raw command line, its name included.
RunResult RunCommandLine(const std::wstring& workingDirectory, std::wstring line) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE none = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = none;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const std::wstring program = ProgramPath();
  RunResult result;
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      workingDirectory.c_str(), &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(none);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
  } else {
    std::thread errors([&] { result.Errors = ReadAll(errRead); });
    result.Output = ReadAll(outRead);
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.ExitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

// Runs the program in the folder with this command tail, written as it would be typed.
RunResult RunOrvandl(const fs::path& folder, const std::wstring& tail) {
  return RunCommandLine(folder.wstring(), L"orvandl " + tail);
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowsEndToEnd, TheTypicalRunRewritesOnlyTheFileThatHoldsTheText) {
  ScratchDir dir;
  dir.Write("JEUX/A.INI", "x=1\r\n");
  dir.Write("JEUX/B.INI", "foo=1\r\n");
  const RunResult run = RunOrvandl(dir.Path(), L"foo bar JEUX\\*.INI");
  EXPECT_EQ(0u, run.ExitCode);
  EXPECT_EQ(Banner + "JEUX\\B.INI 1\r\n", run.Output);
  EXPECT_EQ("x=1\r\n", dir.Read("JEUX/A.INI"));
  EXPECT_EQ("BAR=1\r\n", dir.Read("JEUX/B.INI"));
  EXPECT_FALSE(fs::exists(dir / "JEUX/ORVANDL.TMP"));
}

// Quotes are bytes of the tail, as on DOS: "foo" is searched with its quotes.
TEST(WindowsEndToEnd, TheCommandTailIsTheRawLineWithItsQuotes) {
  const struct { const wchar_t* tail; const char* before; const char* output; const char* after; DWORD exit; } rows[] = {
      {L"foo bar t.txt", "foo\r\n", "T.TXT 1\r\n", "BAR\r\n", 0},
      {L"\"foo\" bar t.txt", "foo\r\n", nullptr, "foo\r\n", 0},
      {L"\"foo\" bar t.txt", "\"foo\"\r\n", "T.TXT 1\r\n", "BAR\r\n", 0},
      {L"foo   \"b\" t.txt", "foo\r\n", "T.TXT 1\r\n", "\"B\"\r\n", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.before);
    ScratchDir dir;
    dir.Write("t.txt", row.before);
    const RunResult run = RunOrvandl(dir.Path(), row.tail);
    EXPECT_EQ(row.exit, run.ExitCode);
    EXPECT_EQ(row.output ? Banner + row.output : Banner + NotFound, run.Output);
    EXPECT_EQ(row.after, dir.Read("t.txt"));
  }
}

TEST(WindowsEndToEnd, ExitCodesAreThoseOfEveryHost) {
  ScratchDir dir;
  dir.Write("t.txt", "foo\r\n");
  const struct { const wchar_t* tail; DWORD exit; } rows[] = {
      {L"", 0}, {L"foo", 1}, {L"/?", 0}, {L"zzz bar t.txt", 0}, {L"foo bar NOWHERE\\*.TXT", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "tail " << fs::path(row.tail).string());
    EXPECT_EQ(row.exit, RunOrvandl(dir.Path(), row.tail).ExitCode);
  }
  EXPECT_EQ("foo\r\n", dir.Read("t.txt"));
}

// One host line on a redirected standard error: CP850, in the language of the user's interface.
void ExpectHostLine(const std::string& errors, const std::string& french, const std::string& english) {
  EXPECT_TRUE(errors == "orvandl: " + french + "\r\n" || errors == "orvandl: " + english + "\r\n") << errors;
}

// The command line comes as UTF-16, so always as UTF-8 too: the euro sign, which code page 850
// cannot hold, is carried in UTF-8 and keeps its UTF-8 bytes in the CP850 form.
TEST(WindowsEndToEnd, ACharacterWithoutACodePage850FormIsCarriedInUtf8) {
  ScratchDir dir;
  dir.Write("t.txt", "foo\r\n");
  dir.Write("u.txt", "foo\n");
  const RunResult euro = RunOrvandl(dir.Path(), L"foo \u20AC");
  EXPECT_EQ(0u, euro.ExitCode);
  EXPECT_EQ("", euro.Errors);
  EXPECT_EQ("\xE2\x82\xAC\r\n", dir.Read("t.txt"));
  EXPECT_EQ("\xE2\x82\xAC\n", dir.Read("u.txt"));
  // One with a form arrives as its CP850 byte in a CP850 file, written in upper case.
  dir.Write("t.txt", "foo\r\n");
  const RunResult accent = RunOrvandl(dir.Path(), L"foo \u00e9t\u00e9 t.txt");
  EXPECT_EQ(0u, accent.ExitCode);
  EXPECT_EQ("\x82T\x82\r\n", dir.Read("t.txt"));
}

// The POSIX end-to-end tests' folder of mixed files, with the bytes they expect under C.UTF-8.
TEST(WindowsEndToEnd, AMixedFolderTakesEachFilesOwnForm) {
  using namespace mixed_folder;
  ScratchDir dir;
  for (const auto& [name, bytes] : MixedFiles()) dir.Write(name, bytes);
  const Expected expected = UnderUtf8();
  const RunResult run = RunOrvandl(dir.Path(), L"caf\u00e9 CAF\u00c9");
  EXPECT_EQ(0u, run.ExitCode) << run.Output << run.Errors;
  EXPECT_EQ(Banner + ReportLines(dir.Path(), expected), run.Output);
  ExpectWarnings(run.Errors, expected.Warned);
  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : MixedFiles()) {
    SCOPED_TRACE(name);
    const auto changed = expected.Bytes.find(name);
    ExpectBytes(changed == expected.Bytes.end() ? bytes : changed->second, dir.Read(name));
    after[name] = dir.Read(name);
  }
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  // A second run finds its own replacement and changes nothing.
  EXPECT_EQ(0u, RunOrvandl(dir.Path(), L"caf\u00e9 CAF\u00c9").ExitCode);
  for (const auto& [name, bytes] : after) {
    SCOPED_TRACE(name);
    ExpectBytes(bytes, dir.Read(name));
  }
}

TEST(WindowsEndToEnd, LongNamesShowAsAliasesAndKeepTheirHostNames) {
  ScratchDir dir;
  const struct { const char* name; const char* shown; } rows[] = {
      {"my-long-notes.txt", "MY-LON~1.TXT"}, {"Config.Ini", "CONFIG.INI"}, {"a.b.c", "AB~1.C"}};
  for (const auto& row : rows) dir.Write(row.name, "foo\r\n");
  const RunResult run = RunOrvandl(dir.Path(), L"foo bar");
  EXPECT_EQ(0u, run.ExitCode) << run.Output;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(std::string::npos, run.Output.find(std::string(row.shown) + " 1\r\n"));
    EXPECT_EQ("BAR\r\n", dir.Read(row.name));
  }
  EXPECT_EQ(Banner + "MY-LON~1.TXT 1\r\n", RunOrvandl(dir.Path(), L"bar foo MY-LON~1.TXT").Output);
  EXPECT_EQ("FOO\r\n", dir.Read("my-long-notes.txt"));
}

// Hidden is the hidden or the system attribute; a replaced file keeps its attributes.
TEST(WindowsEndToEnd, HiddenAndSystemFilesAreNotSearchedAndAttributesStay) {
  ScratchDir dir;
  const struct { const char* name; DWORD attributes; bool searched; } rows[] = {
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
      {"archive.txt", FILE_ATTRIBUTE_ARCHIVE, true},
  };
  for (const auto& row : rows) SetFileAttributesW(dir.Write(row.name, "foo\r\n").c_str(), row.attributes);
  const RunResult run = RunOrvandl(dir.Path(), L"foo bar");
  EXPECT_EQ(Banner + "ARCHIVE.TXT 1\r\n", run.Output);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.searched ? "BAR\r\n" : "foo\r\n", dir.Read(row.name));
  }
  EXPECT_TRUE(GetFileAttributesW((dir / "archive.txt").c_str()) & FILE_ATTRIBUTE_ARCHIVE);
}

// On Windows a leading dot means nothing; Wine marks such names hidden.
TEST(WindowsEndToEnd, ANameWithALeadingDotIsAPlainFile) {
  if (UnderWine()) GTEST_SKIP() << "Wine gives names that begin with a dot the hidden attribute";
  ScratchDir dir;
  dir.Write(".dotfile", "foo\r\n");
  EXPECT_EQ(Banner + "DOTFIL~1 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  EXPECT_EQ("BAR\r\n", dir.Read(".dotfile"));
}

TEST(WindowsEndToEnd, AReadOnlyFileStaysAsItWasBesideTheCompleteWorkFile) {
  ScratchDir dir;
  const fs::path file = dir.Write("locked.txt", "foo\r\nbar\r\n");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  const RunResult run = RunOrvandl(dir.Path(), L"foo new");
  EXPECT_EQ(1u, run.ExitCode);
  EXPECT_EQ(Banner + ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n", run.Output);
  ExpectHostLine(run.Errors, "locked.txt: fichier en lecture seule - attrib -r locked.txt",
                 "locked.txt: read-only file - attrib -r locked.txt");
  EXPECT_EQ("foo\r\nbar\r\n", dir.Read("locked.txt"));
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ("NEW\r\nbar\r\n", dir.Read("ORVANDL.TMP"));
  // The next run reuses the leftover work file and loses nothing.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Banner + "LOCKED.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo new locked.txt").Output);
  EXPECT_EQ("NEW\r\nbar\r\n", dir.Read("locked.txt"));
}

// A running run holds its work file open for writing, sharing only reading and its own rename:
// held so here, a second run meets the sharing violation and stops with 70.
TEST(WindowsEndToEnd, ASecondRunIsRefusedWhileTheWorkFileIsHeld) {
  ScratchDir dir;
  dir.Write("b.txt", "foo\r\n");
  HANDLE held = CreateFileW((dir / "ORVANDL.TMP").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  DWORD written = 0;
  WriteFile(held, "qux\r\n", 5, &written, nullptr);
  const struct { const wchar_t* tail; } rows[] = {{L"foo bar b.txt"}, {L"qux bar ORVANDL.TMP"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(fs::path(row.tail).string());
    const RunResult second = RunOrvandl(dir.Path(), row.tail);
    EXPECT_EQ(1u, second.ExitCode);
    EXPECT_EQ(Banner + ErrorLine + "Acc\x8As refus\x82.\r\n", second.Output);
    EXPECT_EQ("foo\r\n", dir.Read("b.txt"));
  }
  CloseHandle(held);
  EXPECT_EQ(Banner + "B.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar b.txt").Output);
  EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
}

TEST(WindowsEndToEnd, DoubleDashNamesListsTheFolderAsTheProgramSeesIt) {
  ScratchDir dir;
  dir.Write("my-long-notes.txt", "x\r\n");
  dir.Write("A.TXT", "x\r\n");
  fs::create_directory(dir / "docs");
  const RunResult run = RunOrvandl(dir.Path(), L"--names");
  EXPECT_EQ(0u, run.ExitCode);
  EXPECT_EQ("A.TXT\r\nDOCS          docs  <REP>\r\nMY-LON~1.TXT  my-long-notes.txt\r\n", run.Output);
}

TEST(WindowsEndToEnd, AMissingDriveIsAnInvalidDrive) {
  wchar_t missing = 0;
  for (wchar_t letter = L'Z'; letter >= L'D' && !missing; --letter) {
    const wchar_t root[] = {letter, L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = letter;
  }
  if (!missing) GTEST_SKIP() << "every drive letter is taken";
  ScratchDir dir;
  const RunResult run = RunOrvandl(dir.Path(), std::wstring(L"foo bar ") + missing + L":\\*.TXT");
  EXPECT_EQ(1u, run.ExitCode);
  EXPECT_NE(std::string::npos, run.Output.find(ErrorLine)) << run.Output;
}

// The same run with ORVANDL_PREVIEW set to value in its environment.
RunResult RunWithPreview(const fs::path& folder, const std::wstring& tail, const wchar_t* value = L"1") {
  SetEnvironmentVariableW(L"ORVANDL_PREVIEW", value);
  RunResult run = RunOrvandl(folder, tail);
  SetEnvironmentVariableW(L"ORVANDL_PREVIEW", nullptr);
  return run;
}

// A preview prints what the real run prints on a twin folder, ends as it ends, and changes
// nothing; its diff and its own lines go to standard error, the last one naming the setting.
TEST(WindowsEndToEnd, APreviewPrintsAndEndsAsTheRealRunAndChangesNothing) {
  const struct { const char* name; bool readOnly; } rows[] = {{"two files change", false}, {"a read-only file", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir previewed;
    ScratchDir real;
    for (const ScratchDir* dir : {&previewed, &real}) {
      dir->Write("a.txt", "foo\r\n");
      const fs::path b = dir->Write("my-long-notes.txt", "x\r\nfoo=1\r\ny");
      if (row.readOnly) SetFileAttributesW(b.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    const RunResult preview = RunWithPreview(previewed.Path(), L"foo bar");
    const RunResult run = RunOrvandl(real.Path(), L"foo bar");
    EXPECT_EQ(run.ExitCode, preview.ExitCode);
    EXPECT_EQ(run.Output, preview.Output);
    EXPECT_EQ("foo\r\n", previewed.Read("a.txt"));
    EXPECT_EQ("x\r\nfoo=1\r\ny", previewed.Read("my-long-notes.txt"));
    EXPECT_FALSE(fs::exists(previewed / "ORVANDL.TMP"));
    EXPECT_EQ(0u, preview.Errors.find("orvandl: ")) << preview.Errors;
    const std::string last = "(ORVANDL_PREVIEW)\r\n";
    EXPECT_EQ(preview.Errors.size() - last.size(), preview.Errors.rfind(last)) << preview.Errors;
    if (!row.readOnly) {
      EXPECT_NE(std::string::npos, preview.Errors.find("--- my-long-notes.txt\tMY-LON~1.TXT (CR LF, CP850)\n"));
      EXPECT_NE(std::string::npos, preview.Errors.find("-foo=1\n+BAR=1\n-y\n"));
    }
  }
}

// A binary is named in both runs, and a UTF-8 file of Unix lines is shown as it is.
TEST(WindowsEndToEnd, APreviewNamesABinaryAsTheRunDoesAndShowsUtf8LinesAsTheyAre) {
  ScratchDir previewed;
  ScratchDir real;
  for (const ScratchDir* dir : {&previewed, &real}) {
    dir->Write("prog.exe", std::string("MZ\0\0foo\r\n", 9));
    dir->Write("notes.txt", "caf\xC3\xA9 foo\nx\n");
  }
  const RunResult preview = RunWithPreview(previewed.Path(), L"foo bar");
  const RunResult run = RunOrvandl(real.Path(), L"foo bar");
  EXPECT_EQ(run.ExitCode, preview.ExitCode);
  EXPECT_EQ(run.Output, preview.Output);
  const std::size_t binary = run.Errors.find("PROG.EXE: ");
  ASSERT_NE(std::string::npos, binary) << run.Errors;
  const std::string named = run.Errors.substr(binary, run.Errors.find('\n', binary) + 1 - binary);
  EXPECT_NE(std::string::npos, preview.Errors.find(named)) << preview.Errors;
  EXPECT_NE(std::string::npos, preview.Errors.find("(LF, UTF-8)\n@@ -1,2 +1,2 @@\n-caf\xC3\xA9 foo\n+caf\xC3\xA9 BAR\n x\n"))
      << preview.Errors;
  EXPECT_EQ("caf\xC3\xA9 foo\nx\n", previewed.Read("notes.txt"));
  EXPECT_EQ("caf\xC3\xA9 BAR\nx\n", real.Read("notes.txt"));
}

TEST(WindowsEndToEnd, AnyOtherValueOfThePreviewSettingIsARealRun) {
  for (const wchar_t* value : {L"0", L"yes"}) {
    ScratchDir dir;
    dir.Write("a.txt", "foo\r\n");
    const RunResult run = RunWithPreview(dir.Path(), L"foo bar", value);
    EXPECT_EQ(0u, run.ExitCode);
    EXPECT_EQ(Banner + "A.TXT 1\r\n", run.Output);
    EXPECT_EQ("", run.Errors);
    EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  }
}

// The program that runs is the one the quoted part names, so nothing after its closing quote
// belongs to the name: "...\orvandl.exe"foo is the word FOO, never lost into the name.
TEST(WindowsEndToEnd, TheProgramsNameIsSkippedAsCommandLineToArgvWSkipsIt) {
  const std::wstring quoted = L"\"" + ProgramPath() + L"\"";
  const std::wstring lines[] = {
      quoted + L"foo bar q.txt", quoted + L" foo bar q.txt", quoted + L"\tfoo bar q.txt",
      L"orvandl foo bar q.txt", L"orvandl\tfoo bar q.txt", L"orvandl.exe   foo bar q.txt",
  };
  for (const std::wstring& line : lines) {
    SCOPED_TRACE(fs::path(line).string());
    ScratchDir dir;
    dir.Write("q.txt", "foo\r\n");
    dir.Write("other.txt", "bar\r\n");
    const RunResult run = RunCommandLine(dir.Path().wstring(), line);
    EXPECT_EQ(0u, run.ExitCode);
    EXPECT_EQ(Banner + "Q.TXT 1\r\n", run.Output);
    EXPECT_EQ("BAR\r\n", dir.Read("q.txt"));
    EXPECT_EQ("bar\r\n", dir.Read("other.txt"));
  }
  // A name with nothing after it, or only blanks, leaves an empty tail: the help screen.
  ScratchDir dir;
  const RunResult help = RunOrvandl(dir.Path(), L"");
  for (const std::wstring& line : {quoted, quoted + L"   ", std::wstring(L"orvandl")}) {
    SCOPED_TRACE(fs::path(line).string());
    const RunResult run = RunCommandLine(dir.Path().wstring(), line);
    EXPECT_EQ(help.ExitCode, run.ExitCode);
    EXPECT_EQ(help.Output, run.Output);
  }
}

// Another program has the file open with each sharing it may choose: none, reading, reading and
// writing, and those with deletion. The file is never replaced under it: "Accès refusé", the file
// as it was; a work file left behind is given back its folder's access, so that the run after the
// other program let go reuses it.
TEST(WindowsEndToEnd, AFileThatAnotherProgramHoldsOpenIsInUseWhateverItsSharing) {
  for (const DWORD sharing : {0ul, 1ul, 3ul, 7ul}) {
    SCOPED_TRACE(testing::Message() << "share mode " << sharing);
    ScratchDir dir;
    dir.Write("b.txt", "foo\r\n");
    HANDLE other = CreateFileW((dir / "b.txt").c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    const RunResult refused = RunOrvandl(dir.Path(), L"foo bar b.txt");
    EXPECT_EQ(1u, refused.ExitCode);
    EXPECT_EQ(Banner + ErrorLine + "Acc\x8As refus\x82.\r\n", refused.Output);
    CloseHandle(other);
    EXPECT_EQ("foo\r\n", dir.Read("b.txt"));
    // Shared for reading at least, the file was read, and its work file written.
    EXPECT_EQ(sharing != 0, fs::exists(dir / "ORVANDL.TMP"));
    EXPECT_EQ(Banner + "B.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar b.txt").Output);
    EXPECT_EQ("BAR\r\n", dir.Read("b.txt"));
    EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
  }
}

// PowerShell in \\server\share, or a program started there: no drive letter, so no drive may
// stand for the folder, and nothing is read.
TEST(WindowsEndToEnd, AWorkingFolderWithoutADriveLetterIsRefusedBeforeAnythingIsRead) {
  if (UnderWine()) GTEST_SKIP() << "Wine cannot start a program in a network folder";
  ScratchDir dir;
  dir.Write("t.txt", "foo\r\n");
  const std::wstring local = dir.Path().wstring();
  const std::wstring network = std::wstring(L"\\\\localhost\\") + local[0] + L"$" + local.substr(2);
  if (GetFileAttributesW(network.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the administrative share \\\\localhost\\" << static_cast<char>(local[0])
                 << "$ cannot be reached here (it takes an administrator)";
  for (const wchar_t* tail : {L"foo bar t.txt", L"foo bar", L"foo bar \\t.txt"}) {
    SCOPED_TRACE(fs::path(tail).string());
    const RunResult run = RunCommandLine(network, std::wstring(L"orvandl ") + tail);
    EXPECT_EQ(1u, run.ExitCode);
    EXPECT_EQ(ErrorLine + "P\x82riph\x82rique non disponible.\r\n", run.Output);
    EXPECT_EQ("foo\r\n", dir.Read("t.txt"));
  }
}

// A downloaded script keeps its mark from the internet (the Zone.Identifier stream), so that
// Windows still warns before running it.
TEST(WindowsEndToEnd, AReplacedFileKeepsItsNamedStreams) {
  if (UnderWine()) GTEST_SKIP() << "Wine has no named streams";
  ScratchDir dir;
  dir.Write("script.cmd", "echo foo\r\n");
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const std::wstring stream = (dir / "script.cmd").wstring() + L":Zone.Identifier";
  HANDLE written = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (written == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this volume has no named streams";
  DWORD count = 0;
  WriteFile(written, mark.data(), static_cast<DWORD>(mark.size()), &count, nullptr);
  CloseHandle(written);
  EXPECT_EQ(Banner + "SCRIPT.CMD 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  EXPECT_EQ("echo BAR\r\n", dir.Read("script.cmd"));
  HANDLE read = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, read);
  std::string kept(256, '\0');
  ReadFile(read, kept.data(), static_cast<DWORD>(kept.size()), &count, nullptr);
  CloseHandle(read);
  kept.resize(count);
  EXPECT_EQ(mark, kept);
}

TEST(WindowsEndToEnd, AReplacedFileKeepsItsCreationTime) {
  if (UnderWine()) GTEST_SKIP() << "Wine keeps no creation time of its own";
  ScratchDir dir;
  const fs::path file = dir.Write("old.txt", "foo\r\n");
  const SYSTEMTIME newYear2001{2001, 1, 1, 1, 0, 0, 0, 0};
  FILETIME created{};
  SystemTimeToFileTime(&newYear2001, &created);
  HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(handle, &created, nullptr, nullptr));
  CloseHandle(handle);
  EXPECT_EQ(Banner + "OLD.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(created.dwLowDateTime, after.ftCreationTime.dwLowDateTime);
  EXPECT_EQ(created.dwHighDateTime, after.ftCreationTime.dwHighDateTime);
}

TEST(WindowsEndToEnd, AReplacedFileKeepsItsCompression) {
  if (UnderWine()) GTEST_SKIP() << "Wine has no NTFS compression";
  ScratchDir dir;
  const fs::path file = dir.Write("packed.txt", "foo\r\n");
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  USHORT state = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  const bool compressed = DeviceIoControl(handle, FSCTL_SET_COMPRESSION, &state, sizeof state, nullptr, 0, &returned,
                                          nullptr);
  CloseHandle(handle);
  if (!compressed) GTEST_SKIP() << "this volume cannot compress files";
  EXPECT_EQ(Banner + "PACKED.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  EXPECT_EQ("BAR\r\n", dir.Read("packed.txt"));
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_COMPRESSED);
}

// The new content of an encrypted file in a plain folder is never written in plain text.
TEST(WindowsEndToEnd, AnEncryptedFileStaysEncrypted) {
  if (UnderWine()) GTEST_SKIP() << "Wine has no EFS";
  ScratchDir dir;
  const fs::path file = dir.Write("secret.txt", "foo\r\n");
  if (!EncryptFileW(file.c_str()) || !(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ENCRYPTED))
    GTEST_SKIP() << "no EFS on this volume or edition of Windows";
  EXPECT_EQ(Banner + "SECRET.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  EXPECT_EQ("BAR\r\n", dir.Read("secret.txt"));
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ENCRYPTED);
}

// A backup of the changed files (xcopy /M, robocopy /M) takes a rewritten file.
TEST(WindowsEndToEnd, AReplacedFileHasItsArchiveBitSet) {
  if (UnderWine()) GTEST_SKIP() << "Wine shows the archive attribute on every file";
  ScratchDir dir;
  const fs::path file = dir.Write("backed.txt", "foo\r\n");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ARCHIVE) GTEST_SKIP() << "this volume keeps no archive bit";
  EXPECT_EQ(Banner + "BACKED.TXT 1\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
}

// A reparse point that is no link (here a WOF-compressed file, as OneDrive's placeholders and
// deduplicated files are too) is searched and rewritten like any file.
TEST(WindowsEndToEnd, AReparsePointThatIsNoLinkIsAFile) {
  if (UnderWine()) GTEST_SKIP() << "Wine has no reparse points but links";
  ScratchDir dir;
  std::string lines;
  for (int line = 0; line < 8192; ++line) lines += "foo\r\n";
  const fs::path file = dir.Write("packed.txt", lines);
  // WOF_EXTERNAL_INFO for the file provider, then FILE_PROVIDER_EXTERNAL_INFO_V1 for XPRESS4K.
  const ULONG backing[] = {1, 2, 1, 0, 0};
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD returned = 0;
  const bool packed = DeviceIoControl(handle, CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 195, METHOD_BUFFERED, FILE_SPECIAL_ACCESS),
                                      const_cast<ULONG*>(backing), sizeof backing, nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  if (!packed || !(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "WOF cannot compress files on this volume";
  EXPECT_EQ(Banner + "PACKED.TXT 8192\r\n", RunOrvandl(dir.Path(), L"foo bar").Output);
  std::string changed;
  for (int line = 0; line < 8192; ++line) changed += "BAR\r\n";
  EXPECT_EQ(changed, dir.Read("packed.txt"));
}

}  // namespace
}  // namespace orvandl
