// The host's command tail, breaks, process end and standard descriptors, in forked children.
#include "PosixHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace orvandl {
namespace {

// Runs PosixHost on made-up arguments and locales and checks its command tail, its lines on
// standard error, and how it treats signals and standard descriptors. TailOf works in the test
// process itself and clears LC_ALL and LC_CTYPE, which would override LANG. Whatever raises
// signals, closes descriptors or captures standard error runs in a forked child. A failed
// expectation there would not reach the parent, so the child leaves with an exit code that tells
// the failed step, and the parent judges the wait status.
std::string TailOf(std::vector<std::string> arguments, const char* lang) {
  setenv("LANG", lang, 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  std::vector<char*> argv{const_cast<char*>("orvandl")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  PosixHost dos(static_cast<int>(argv.size()), argv.data());
  return dos.CommandTail();
}

TEST(PosixHost, TheCommandTailJoinsTheArgumentsAndTakesUtf8AsCp850) {
  EXPECT_EQ("", TailOf({}, "C.UTF-8"));
  EXPECT_EQ("abc def *.txt", TailOf({"abc", "def", "*.txt"}, "C.UTF-8"));
  EXPECT_EQ("a  b", TailOf({"a", "", "b"}, "C.UTF-8"));
  // E-acute is C3 A9 in UTF-8 and 82 in CP850; its capital is C3 89 and 90.
  EXPECT_EQ("caf\x82 \x90t\x82", TailOf({"caf\xC3\xA9", "\xC3\x89t\xC3\xA9"}, "fr_FR.utf8"));
  // Not UTF-8, or no CP850 form: the bytes stay as they came.
  EXPECT_EQ("\xFF\xC3 \xE2\x82\xAC", TailOf({"\xFF\xC3", "\xE2\x82\xAC"}, "C.UTF-8"));
  EXPECT_EQ("caf\xC3\xA9", TailOf({"caf\xC3\xA9"}, "C"));
}

// Runs body in a child process and gives its wait status.
int InChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(PosixHost, ABreakIsRecordedOnceAndTheProcessEndsByItsSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int status = InChild([signal] {
      char* argv[] = {const_cast<char*>("orvandl"), nullptr};
      PosixHost dos(1, argv);
      if (!dos.StartWatching()) _exit(10);
      if (dos.TakeBreak() != BreakKind::None) _exit(11);
      // raise returns only after the handler has run, so TakeBreak can be asked at once.
      raise(signal);
      const BreakKind expected = signal == SIGINT ? BreakKind::Interrupt : BreakKind::Terminate;
      if (dos.TakeBreak() != expected) _exit(12);
      if (dos.TakeBreak() != BreakKind::None) _exit(13);
      dos.StopWatching();
      // If this returned, the child would exit with 0 and the check for a signal below would fail.
      dos.EndProcess(0, expected);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(signal, WTERMSIG(status));
  }
}

TEST(PosixHost, ASecondBreakBeforeTheFirstIsTakenEndsTheProcessAtOnceByItsSignal) {
  // The last row mixes the signals: the process must end by the second, not by the one recorded
  // first.
  const struct { int first; int second; } rows[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.second);
    const int status = InChild([row] {
      char* argv[] = {const_cast<char*>("orvandl"), nullptr};
      PosixHost dos(1, argv);
      if (!dos.StartWatching()) _exit(10);
      raise(row.first);
      raise(row.second);
      _exit(11);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(row.second, WTERMSIG(status));
  }
}

TEST(PosixHost, ABreakAfterTheFirstWasTakenEndsTheProcessAtOnceByItsSignal) {
  const int status = InChild([] {
    char* argv[] = {const_cast<char*>("orvandl"), nullptr};
    PosixHost dos(1, argv);
    if (!dos.StartWatching()) _exit(10);
    raise(SIGTERM);
    // Taking the break does not make room for another one: a later signal ends the process instead
    // of being recorded.
    if (dos.TakeBreak() != BreakKind::Terminate) _exit(11);
    // The first break has been acted on: the run is ending, and may still pause for its prompt.
    raise(SIGINT);
    _exit(12);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(SIGINT, WTERMSIG(status));
}

// What a host in a child wrote on standard error (a pipe) under the locale, and whether the step
// answered true.
struct Checked {
  std::string Errors;
  // True only when the child exited normally after the step answered true; a child ended by a
  // signal counts as false.
  bool Carried = false;
};

Checked ErrorsOf(const char* lang, std::vector<std::string> arguments, const std::function<bool(PosixHost&)>& step) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    setenv("LANG", lang, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    std::vector<char*> argv{const_cast<char*>("orvandl")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    PosixHost dos(static_cast<int>(argv.size()), argv.data());
    _exit(step(dos) ? 0 : 1);
  }
  // The parent's copy of the writing end must go, or read would never meet the end of the pipe.
  close(ends[1]);
  Checked checked;
  char buffer[4096];
  // The pipe is emptied before waiting, since a child blocked on a full pipe would never exit.
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) checked.Errors.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  checked.Carried = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return checked;
}

Checked CheckedTail(std::vector<std::string> arguments) {
  return ErrorsOf("C.UTF-8", std::move(arguments), [](PosixHost& dos) { return dos.CheckCommandTail(); });
}

TEST(PosixHost, TellsOnStandardErrorWhatTheCommandTailCannotCarry) {
  const Checked refused = CheckedTail({"", "x", "app.ini"});
  EXPECT_FALSE(refused.Carried);
  EXPECT_EQ("orvandl: argument 1 vide - la ligne de commande n'a pas de guillemets\n", refused.Errors);

  // The argument as the host gave it, in the line's UTF-8.
  const Checked ignored = CheckedTail({"foo", "bar", "a.ini", "\xC3\xA9t\xC3\xA9.ini"});
  EXPECT_TRUE(ignored.Carried);
  EXPECT_EQ("orvandl: argument 4 (\xC3\xA9t\xC3\xA9.ini) et suivants ignor\xC3\xA9s - le shell d\xC3\xA9veloppe un "
            "motif sans guillemets: orvandl foo bar '*.ini'\n",
            ignored.Errors);

  const Checked carried = CheckedTail({"foo", "bar", "*.ini"});
  EXPECT_TRUE(carried.Carried);
  EXPECT_EQ("", carried.Errors);
}

TEST(PosixHost, AHostLineSpeaksTheLocalesLanguageInItsEncoding) {
  // HostLine gets a French and an English text. Without UTF-8, e-acute becomes 82 and a-grave 85,
  // and the euro sign, which has no CP850 form, is written as its bytes in hexadecimal escapes.
  const struct { const char* lang; std::string line; } rows[] = {
      {"C.UTF-8", "orvandl: d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC\n"},
      {"fr_FR.UTF-8", "orvandl: d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC\n"},
      {"C", "orvandl: d\x82j\x85 \\xE2\\x82\\xAC\n"},
      {"en_US.UTF-8", "orvandl: already \xC2\xABx\xC2\xBB\n"},
      {"de_DE", "orvandl: already \xAEx\xAF\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    const Checked written = ErrorsOf(row.lang, {}, [](PosixHost& dos) {
      dos.HostLine("d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC", "already \xC2\xABx\xC2\xBB");
      return true;
    });
    EXPECT_EQ(row.line, written.Errors);
  }
}

TEST(PosixHost, AnInterruptIgnoredByTheParentStaysIgnored) {
  const int status = InChild([] {
    // Set before StartWatching, as a state inherited from the parent would be; watching must not
    // put a handler in its place.
    signal(SIGINT, SIG_IGN);
    char* argv[] = {const_cast<char*>("orvandl"), nullptr};
    PosixHost dos(1, argv);
    if (!dos.StartWatching()) _exit(10);
    raise(SIGINT);
    _exit(dos.TakeBreak() == BreakKind::None ? 0 : 11);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(PosixHost, AClosedStandardOutputIsHeldByDevNullSoNoFileTakesItsNumber) {
  const int status = InChild([] {
    close(STDOUT_FILENO);
    char* argv[] = {const_cast<char*>("orvandl"), nullptr};
    PosixHost dos(1, argv);
    if (!dos.StartWatching()) _exit(10);
    dos.ConsoleWrite("lost\r\n");  // goes nowhere, and must not fail
    // open gives the lowest free number, so anything above 2 shows that number 1 was already held.
    const int next = open("/dev/null", O_RDONLY);
    _exit(next > STDERR_FILENO ? 0 : 11);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(PosixHost, AWriteToAClosedPipeIsIgnored) {
  const int status = InChild([] {
    int ends[2];
    if (pipe(ends) != 0) _exit(9);
    dup2(ends[1], STDOUT_FILENO);
    // The pipe was made in the child, so this closes its only reading end. A later write then
    // raises SIGPIPE, which by default would end the process.
    close(ends[0]);
    char* argv[] = {const_cast<char*>("orvandl"), nullptr};
    PosixHost dos(1, argv);
    if (!dos.StartWatching()) _exit(10);
    dos.ConsoleWrite("nobody reads this\r\n");
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace orvandl
