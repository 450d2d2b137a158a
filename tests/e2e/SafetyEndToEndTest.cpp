// The built program against what other programs, other users and a failing host do meanwhile:
// folders swapped, access that cannot be carried over, saves racing the replacement, leftovers,
// and limits on descriptors and memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "AccessAcl.h"
#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

const std::string Refused = ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n";
const std::string NoMemory = ErrorLine + "M\x82moire insuffisante.\r\n";
constexpr uid_t Her = 1000;

struct Owner {
  uid_t User;
  gid_t Group;
  mode_t Mode;
  bool operator==(const Owner&) const = default;
};

// A file's inode flags, as chattr shows them; 0 where the file system has none.
int InodeFlags(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  if (fd >= 0) close(fd);
  return flags;
}

bool SetInodeFlag(const fs::path& path, int flag) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && ((flags |= flag), ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  const int error = errno;
  if (fd >= 0) close(fd);
  errno = error;
  return set;
}

Owner OwnerOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

void Own(const fs::path& path, uid_t user, mode_t mode) {
  ASSERT_EQ(0, lchown(path.c_str(), user, user)) << path;
  ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

constexpr const char* AnyRename = "renameat|renameat2";

// Whether the tests may act as another user, or the reason why not.
#define SKIP_UNLESS_ANOTHER_USER() \
  if (const std::string why = WhyNotAsAnotherUser(); !why.empty()) GTEST_SKIP() << why

TEST(Safety, AFolderSwappedDuringARunIsNeverLeftForWhatTakesItsPlace) {
  const struct { const char* from; const char* spec; } rows[] = {{".", "WORK\\*.TXT"}, {"work", "*.TXT"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    ScratchDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      dir.Write(std::string("work/") + name, "foo\r\n");
      Own(dir.Write(std::string("target/") + name, "foo secret\r\n"), 0, 0600);
    }
    PausePoint pause(dir / "pause");
    RunOptions options;
    options.Environment = WithShim(pause.Settings("after", AnyRename, 1));
    StartedRun run(dir / row.from, {"foo", "bar", row.spec}, options);
    ASSERT_TRUE(pause.Reached(run));
    fs::rename(dir / "work", dir / "moved");
    fs::create_directory_symlink(dir / "target", dir / "work");
    pause.Resume();
    const RunResult result = run.Wait();
    EXPECT_EQ(0, result.ExitCode) << result.Output;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ("foo secret\r\n", dir.Read(std::string("target/") + name));
      EXPECT_EQ((Owner{0, 0, 0600}), OwnerOf(dir / "target" / name));
      EXPECT_EQ("BAR\r\n", dir.Read(std::string("moved/") + name));
    }
  }
}

// A file owned by another user whose ACL grants a reader: what a root run must carry over.
struct SharedFile {
  ScratchDir Dir;
  fs::path File;
  std::string Acl = AclBytes({{AclTag::Owner, 6, AclTag::NoId}, {AclTag::User, 4, 1234},
                              {AclTag::Group, 4, AclTag::NoId}, {AclTag::Mask, 4, AclTag::NoId},
                              {AclTag::Other, 0, AclTag::NoId}});
  bool HasAcl = false;

  SharedFile(uid_t owner, mode_t folderMode) {
    File = Dir.Write("work/a.txt", "foo\r\n");
    chown(File.c_str(), owner, owner);
    chmod(File.c_str(), 0640);
    HasAcl = setxattr(File.c_str(), "system.posix_acl_access", Acl.data(), Acl.size(), 0) == 0;
    chmod(Dir.Path().c_str(), 0755);
    chown((Dir / "work").c_str(), owner, owner);
    chmod((Dir / "work").c_str(), folderMode);
  }
};

TEST(Safety, AccessIsTakenOverExactlyOrTheReplacementIsRefused) {
  SKIP_UNLESS_ANOTHER_USER();
  const struct { std::string fault; const std::string* output; } rows[] = {
      {"", nullptr},
      // The scan's open is the first, and the rewrite reads on through it: the replacement's is the second.
      {Failing("openat@a.txt", "2+", EMFILE), &Refused},
      {Failing("openat@a.txt", "2+", ENOSPC), &Refused},
      {Failing("openat@a.txt", "2+", EIO), &Refused},
      {Failing("openat@a.txt", "2+", EINTR), &Refused},
      {Failing("openat@a.txt", "2+", EACCES), &Refused},
      {Failing("openat@a.txt", "2+", ENOMEM), &NoMemory},
      {Failing("fgetxattr", "1+", EIO), &Refused},
      {Failing("fgetxattr", "1+", E2BIG), &Refused},
      {Failing("fgetxattr", "2", ERANGE), &Refused},
      {Failing("fgetxattr", "1+", ENOMEM), &NoMemory},
      {Failing("fsetxattr", "1+", ENOSPC), &Refused},
      {Failing("fsetxattr", "1+", EDQUOT), &Refused},
      {Failing("fsetxattr", "1+", EIO), &Refused},
      {Failing("fsetxattr", "1+", EPERM), &Refused},
      {Failing("fchmod", "1", EPERM), &Refused},
      {Failing("fchown", "1+", EPERM), &Refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    SharedFile shared(OtherUser, 0755);
    if (!shared.HasAcl) GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    RunOptions options;
    if (!row.fault.empty()) options.Environment = WithShim({row.fault});
    const RunResult run = RunOrvandlWith(shared.Dir / "work", {"foo", "bar"}, options);
    const fs::path work = shared.Dir / "work/ORVANDL.TMP";
    EXPECT_EQ((Owner{OtherUser, OtherUser, 0640}), OwnerOf(shared.File));
    EXPECT_EQ(shared.Acl, AclOf(shared.File));
    if (!row.output) {
      EXPECT_EQ(0, run.ExitCode);
      EXPECT_EQ("BAR\r\n", shared.Dir.Read("work/a.txt"));
      EXPECT_FALSE(fs::exists(work));
      continue;
    }
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_EQ(Banner + *row.output, run.Output);
    EXPECT_EQ("foo\r\n", shared.Dir.Read("work/a.txt"));
    // The work file is given back to the user, for a later run to reuse.
    EXPECT_EQ("BAR\r\n", shared.Dir.Read("work/ORVANDL.TMP"));
    EXPECT_EQ((Owner{0, 0, 0600}), OwnerOf(work));
    EXPECT_EQ("", AclOf(work));
  }
}

// The owner the same, the group another: the group alone must be handed over.
TEST(Safety, AFileOfTheUsersOwnInAnotherGroupKeepsItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file a group the run is not in needs root";
  ScratchDir dir;
  const fs::path file = dir.Write("a.txt", "foo\r\n");
  ASSERT_EQ(0, chown(file.c_str(), 0, OtherUser));
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"});
  EXPECT_EQ(0, run.ExitCode) << run.Output;
  EXPECT_EQ("BAR\r\n", dir.Read("a.txt"));
  EXPECT_EQ((Owner{0, OtherUser, 0640}), OwnerOf(file));
}

TEST(Safety, AUserKeepsTheAclOfHerOwnFileOrHasNoReplacement) {
  SKIP_UNLESS_ANOTHER_USER();
  const struct { std::string fault; bool replaced; } rows[] = {
      {"", true},
      {Failing("fsetxattr", "1+", EPERM), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    SharedFile shared(OtherUser, 0755);
    if (!shared.HasAcl) GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    RunOptions options;
    options.User = OtherUser;
    if (!row.fault.empty()) options.Environment = WithShim({row.fault});
    const RunResult run = RunOrvandlWith(shared.Dir / "work", {"foo", "bar"}, options);
    EXPECT_EQ(row.replaced ? 0 : 1, run.ExitCode) << run.Output;
    EXPECT_EQ(row.replaced ? "BAR\r\n" : "foo\r\n", shared.Dir.Read("work/a.txt"));
    EXPECT_EQ((Owner{OtherUser, OtherUser, 0640}), OwnerOf(shared.File));
    EXPECT_EQ(shared.Acl, AclOf(shared.File));
  }
}

TEST(Safety, AFileIsReplacedOnlyWhenTheUserMayWriteItAndGiveItItsOwner) {
  SKIP_UNLESS_ANOTHER_USER();
  // A folder of a group the user belongs to, writable by the group, set-group-id, not sticky.
  const struct { uid_t owner; mode_t mode; bool replaced; } rows[] = {
      {Her, 0644, false},        // may not write it
      {Her, 0666, false},        // may write it, but could not give the new file her as owner
      {OtherUser, 0644, true},   // the user's own
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.owner) + " " + std::to_string(row.mode));
    ScratchDir dir;
    chmod(dir.Path().c_str(), 0755);
    const fs::path file = dir.Write("shared/a.txt", "foo\r\n");
    Own(file, row.owner, row.mode);
    ASSERT_EQ(0, chown((dir / "shared").c_str(), 0, OtherUser));
    ASSERT_EQ(0, chmod((dir / "shared").c_str(), 02775));
    RunOptions options;
    options.User = OtherUser;
    const RunResult run = RunOrvandlWith(dir / "shared", {"foo", "bar"}, options);
    if (row.replaced) {
      EXPECT_EQ(0, run.ExitCode) << run.Output;
      EXPECT_EQ("BAR\r\n", dir.Read("shared/a.txt"));
      continue;
    }
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_EQ(Banner + Refused, run.Output);
    EXPECT_EQ("foo\r\n", dir.Read("shared/a.txt"));
    EXPECT_EQ((Owner{row.owner, row.owner, row.mode}), OwnerOf(file));
  }
}

TEST(Safety, AnotherProgramsSaveJustBeforeTheReplacementIsKept) {
  const struct { const char* how; void (*save)(const fs::path&); std::string after; } rows[] = {
      {"saved by rename", [](const fs::path& file) {
         std::ofstream(file.string() + ".new", std::ios::binary) << "their version\r\n";
         fs::rename(file.string() + ".new", file);
       }, "their version\r\n"},
      {"appended", [](const fs::path& file) { std::ofstream(file, std::ios::app | std::ios::binary) << "more\r\n"; },
       "foo\r\nmore\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    ScratchDir dir;
    const fs::path file = dir.Write("a.txt", "foo\r\n");
    PausePoint pause(dir / "pause");
    RunOptions options;
    options.Environment = WithShim(pause.Settings("before", AnyRename, 1));
    StartedRun run(dir.Path(), {"foo", "bar", "A.TXT"}, options);
    ASSERT_TRUE(pause.Reached(run));
    row.save(file);
    pause.Resume();
    const RunResult result = run.Wait();
    EXPECT_EQ(1, result.ExitCode);
    EXPECT_EQ(Banner + Refused, result.Output);
    EXPECT_EQ(row.after, dir.Read("a.txt"));
    EXPECT_EQ("BAR\r\n", dir.Read("ORVANDL.TMP"));
    EXPECT_EQ(0600u, OwnerOf(dir / "ORVANDL.TMP").Mode);
  }
}

TEST(Safety, TheReplacementStartsTheWorkFilesWritebackAndFallsBackToARename) {
  const struct { std::string fault; std::string output; std::string after; } rows[] = {
      // Where the file system cannot exchange, the rename over the original does it.
      {Failing("renameat2", "1", EINVAL), Banner + "A.TXT 1\r\n", "BAR\r\n"},
      {Failing("renameat2", "1", ENOSYS), Banner + "A.TXT 1\r\n", "BAR\r\n"},
      // A failing writeback is met before the original is touched.
      {Failing("sync_file_range", "1", EIO), Banner + ErrorLine + "Erreur d'E/S du p\x82riph\x82rique.\r\n",
       "foo\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    ScratchDir dir;
    dir.Write("a.txt", "foo\r\n");
    const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "A.TXT"}, WithShim({row.fault}));
    EXPECT_EQ(row.output, run.Output);
    EXPECT_EQ(row.after, dir.Read("a.txt"));
  }
}

// A crash right after the exchange must leave the original's name with the old content or the
// complete new one: the work file's bytes are on their way to the disk before the exchange. What
// a test can see of that is the order of the calls: the writeback of a large work file is started
// run by run while it is written, and all of it has been started before the exchange begins.
TEST(Safety, AWorkFilesWritebackIsStartedAsItIsWrittenAndWhollyBeforeTheExchange) {
  ScratchDir dir;
  std::string bytes;
  while (bytes.size() < (10u << 20)) bytes += "abc def ghi\r\n";
  dir.Write("a.txt", bytes + "foo\r\n");
  const fs::path order = dir / "order";
  std::ofstream(order, std::ios::binary).flush();
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "A.TXT"},
                                   WithShim({"ORVANDL_ORDER=sync_file_range|renameat2:" + order.string()}));
  ASSERT_EQ(Banner + "A.TXT 1\r\n", run.Output);
  std::vector<std::string> calls;
  std::ifstream read(order);
  for (std::string line; std::getline(read, line);) calls.push_back(line);
  const auto exchange = std::find(calls.begin(), calls.end(), "renameat2>");
  ASSERT_NE(calls.end(), exchange);
  const auto started = std::count(calls.begin(), exchange, "sync_file_range<");
  // Two runs of 4 MiB while writing, then the rest.
  EXPECT_EQ(3, started);
  EXPECT_EQ(started, std::count(calls.begin(), exchange, "sync_file_range>"));
  EXPECT_EQ(0, std::count(exchange, calls.end(), "sync_file_range>"));
}

// The host's own check that the user may write the original: for a run as root, taking over the
// original's owner would hide a refusal that the check alone makes.
TEST(Safety, AFileTheHostSaysTheUserMayNotWriteIsNeverReplaced) {
  ScratchDir dir;
  dir.Write("a.txt", "foo\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar", "A.TXT"}, WithShim({Failing("faccessat", "1+", EACCES)}));
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(Banner + Refused, run.Output);
  EXPECT_EQ("foo\r\n", dir.Read("a.txt"));
  EXPECT_EQ("BAR\r\n", dir.Read("ORVANDL.TMP"));
  EXPECT_EQ(0600u, OwnerOf(dir / "ORVANDL.TMP").Mode);
}

// What a file carries besides its content and access: the attributes of the user's namespace and
// the inode flags its owner may set are kept, or there is no replacement.
TEST(Safety, AReplacementKeepsUserAttributesAndInodeFlagsOrIsRefused) {
  const std::string note = "scanned 2026-01-07";
  const struct { std::string fault; bool replaced; } rows[] = {
      {"", true},
      {Failing("fsetxattr", "1+", ENOSPC), false},
      // The work file's flags can be neither read nor set.
      {Failing("ioctl", "2+", EOPNOTSUPP), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    ScratchDir dir;
    const fs::path file = dir.Write("a.txt", "foo\r\n");
    if (setxattr(file.c_str(), "user.note", note.data(), note.size(), 0) != 0)
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    if (!SetInodeFlag(file, FS_NODUMP_FL)) GTEST_SKIP() << "no inode flags here: " << std::strerror(errno);
    const RunResult run =
        RunOrvandl(dir.Path(), {"foo", "bar", "A.TXT"}, row.fault.empty() ? std::vector<std::string>{} : WithShim({row.fault}));
    EXPECT_EQ(row.replaced ? "BAR\r\n" : "foo\r\n", dir.Read("a.txt"));
    EXPECT_EQ(note, AclOf(file, "user.note"));
    EXPECT_EQ(FS_NODUMP_FL, InodeFlags(file) & FS_NODUMP_FL);
    if (row.replaced) {
      EXPECT_EQ(Banner + "A.TXT 1\r\n", run.Output);
      continue;
    }
    EXPECT_EQ(Banner + Refused, run.Output);
    // The work file is given back as the user's own and nothing more.
    EXPECT_EQ("", AclOf(dir / "ORVANDL.TMP", "user.note"));
    EXPECT_EQ(0, InodeFlags(dir / "ORVANDL.TMP") & FS_NODUMP_FL);
  }
}

TEST(Safety, ALeftoverWorkFileThatMayNotBeReusedIsRemovedNeverFollowed) {
  SKIP_UNLESS_ANOTHER_USER();
  const struct { const char* kind; void (*plant)(const ScratchDir&); bool replaced; } rows[] = {
      {"another user's, left by a kill", [](const ScratchDir& dir) {
         Own(dir.Write("work/ORVANDL.TMP", "foo half\r\n"), OtherUser, 0600);
       }, true},
      {"a second name of a file outside", [](const ScratchDir& dir) {
         fs::create_hard_link(dir / "outside/precious.txt", dir / "work/ORVANDL.TMP");
       }, true},
      {"a symbolic link", [](const ScratchDir& dir) {
         fs::create_symlink(dir / "outside/precious.txt", dir / "work/ORVANDL.TMP");
       }, true},
      {"a FIFO", [](const ScratchDir& dir) { mkfifo((dir / "work/ORVANDL.TMP").c_str(), 0600); }, true},
      {"a directory", [](const ScratchDir& dir) { fs::create_directory(dir / "work/ORVANDL.TMP"); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    ScratchDir dir;
    dir.Write("outside/precious.txt", "precious\r\n");
    dir.Write("work/a.txt", "foo\r\n");
    row.plant(dir);
    const RunResult run = RunOrvandl(dir / "work", {"foo", "bar", "a.txt"});
    EXPECT_EQ("precious\r\n", dir.Read("outside/precious.txt"));
    if (row.replaced) {
      EXPECT_EQ(0, run.ExitCode);
      EXPECT_EQ(Banner + "A.TXT 1\r\n", run.Output);
      EXPECT_EQ("BAR\r\n", dir.Read("work/a.txt"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "work/ORVANDL.TMP")));
    } else {
      EXPECT_EQ(Banner + Refused, run.Output);
      EXPECT_EQ("foo\r\n", dir.Read("work/a.txt"));
      EXPECT_TRUE(fs::is_directory(dir / "work/ORVANDL.TMP"));
    }
  }
}

TEST(Safety, ALeftoverThatTheFolderDoesNotLetTheUserRemoveStopsTheRun) {
  SKIP_UNLESS_ANOTHER_USER();
  ScratchDir dir;
  chmod(dir.Path().c_str(), 0755);
  Own(dir.Write("sticky/a.txt", "foo\r\n"), OtherUser, 0644);
  Own(dir.Write("sticky/ORVANDL.TMP", "root's\r\n"), 0, 0600);
  ASSERT_EQ(0, chmod((dir / "sticky").c_str(), 01777));
  RunOptions options;
  options.User = OtherUser;
  const RunResult run = RunOrvandlWith(dir / "sticky", {"foo", "bar", "a.txt"}, options);
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(Banner + Refused, run.Output);
  EXPECT_EQ("foo\r\n", dir.Read("sticky/a.txt"));
  EXPECT_EQ("root's\r\n", dir.Read("sticky/ORVANDL.TMP"));
}

TEST(Safety, AFolderThatCannotBeLookedIntoMidSearchIsAnErrorNotAnEnd) {
  SKIP_UNLESS_ANOTHER_USER();
  ScratchDir dir;
  chmod(dir.Path().c_str(), 0755);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Own(dir.Write(std::string("work/") + name, "foo\r\n"), OtherUser, 0644);
  Own(dir / "work", OtherUser, 0755);
  PausePoint pause(dir / "pause");
  RunOptions options;
  options.User = OtherUser;
  options.Environment = WithShim(pause.Settings("after", AnyRename, 1));
  StartedRun run(dir.Path(), {"foo", "bar", "WORK\\*.TXT"}, options);
  ASSERT_TRUE(pause.Reached(run));
  ASSERT_EQ(0, chmod((dir / "work").c_str(), 0));
  pause.Resume();
  const RunResult result = run.Wait();
  chmod((dir / "work").c_str(), 0755);
  EXPECT_EQ(1, result.ExitCode);
  EXPECT_EQ(Refused, result.Output.substr(result.Output.size() - std::min(result.Output.size(), Refused.size())));
  int rewritten = 0;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) rewritten += dir.Read(std::string("work/") + name) == "BAR\r\n";
  EXPECT_EQ(1, rewritten);
}

TEST(Safety, MemoryThatRunsOutWhileListingIsInsufficientMemory) {
  ScratchDir dir;
  dir.Write("a.txt", "foo\r\n");
  const RunResult run = RunOrvandl(dir.Path(), {"foo", "bar"}, WithShim({Failing("getdents64|readdir", "1+", ENOMEM)}));
  EXPECT_EQ(1, run.ExitCode);
  EXPECT_EQ(NoMemory, run.Output);
  EXPECT_EQ("foo\r\n", dir.Read("a.txt"));
}

TEST(Safety, ALowOpenFileLimitGivesTooManyFilesAndLeavesNoWorkFile) {
  const std::string tooMany = Banner + ErrorLine + "Trop de fichiers.\r\n";
  const struct { rlim_t limit; std::string output; } rows[] = {
      {4, tooMany},  // the folder is still listed: one descriptor beyond the standard ones
      {5, tooMany},  // the work file is made, then cannot be held
      {6, Banner + "A.TXT 1\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit);
    ScratchDir dir;
    dir.Write("a.txt", "foo\r\n");
    RunOptions options;
    options.OpenFiles = row.limit;
    // The sanitizers' own checks need descriptors of their own.
    options.Binary = ORVANDL_PLAIN_BINARY;
    const RunResult run = RunOrvandlWith(dir.Path(), {"foo", "bar"}, options);
    EXPECT_EQ(row.output, run.Output);
    EXPECT_FALSE(fs::exists(dir / "ORVANDL.TMP"));
    EXPECT_EQ(row.output == tooMany ? "foo\r\n" : "BAR\r\n", dir.Read("a.txt"));
  }
}

// The replaced files' last closes still waiting on the program's own threads hold descriptors:
// slowed down, they fill a low limit, and the run waits for them rather than stop.
TEST(Safety, ALowOpenFileLimitWaitsForTheReplacedFilesClosesAndEveryFileIsDone) {
  ScratchDir dir;
  for (int index = 0; index < 60; ++index) dir.Write("f" + std::to_string(100 + index) + ".txt", "foo\r\n");
  RunOptions options;
  options.OpenFiles = 16;
  options.Binary = ORVANDL_PLAIN_BINARY;
  options.Environment = WithShim({"ORVANDL_DELAY=close:20000"});
  const RunResult run = RunOrvandlWith(dir.Path(), {"foo", "bar"}, options);
  EXPECT_EQ(0, run.ExitCode) << run.Output;
  int done = 0;
  for (int index = 0; index < 60; ++index) done += dir.Read("f" + std::to_string(100 + index) + ".txt") == "BAR\r\n";
  EXPECT_EQ(60, done);
  EXPECT_EQ(Banner, run.Output.substr(0, Banner.size()));
  EXPECT_EQ(Banner.size() + 60 * std::string("F100.TXT 1\r\n").size(), run.Output.size()) << run.Output;
}

// How a run under a limit of its address space ended.
enum class Outcome { NeverStarted, StartUpReport, Ran };
void PrintTo(Outcome outcome, std::ostream* out) {
  *out << (outcome == Outcome::Ran ? "ran" : outcome == Outcome::StartUpReport ? "start-up report" : "never started");
}

TEST(Safety, AnAddressSpaceTooSmallToStartGivesTheStartUpReport) {
  const std::string startUp = "\r\nerreur d'ex\x82" "cution R6009\r\n- Initialisation du syst\x8Ame impossible\r\n";
  ScratchDir dir;
  dir.Write("a.txt", "foo\r\n");
  const auto runIn = [&](rlim_t kib) {
    SCOPED_TRACE(kib);
    RunOptions options;
    options.Binary = ORVANDL_PLAIN_BINARY;
    options.AddressSpace = kib * 1024;
    const RunResult run = RunOrvandlWith(dir.Path(), {"foo", "foo"}, options);
    EXPECT_EQ(0, run.Signal) << run.Output;
    if (run.Signal != 0 || run.ExitCode == 127) return Outcome::NeverStarted;  // 127: the loader's own failure
    if (run.Output == startUp) {
      EXPECT_EQ(255, run.ExitCode);
      return Outcome::StartUpReport;
    }
    // Enough to start: the run ends as any run does, or with the error of memory run out.
    EXPECT_TRUE(run.Output == Banner + "A.TXT 1\r\n" || run.Output.find(NoMemory) != std::string::npos)
        << run.Output;
    return Outcome::Ran;
  };
  // From a space the program runs in, down to one the loader cannot even map it into, the least
  // space it runs in is found to 64 KiB: just below it, the program starts no run and says why.
  rlim_t runs = 16 * 1024;
  rlim_t doesNotRun = 1024;
  Outcome belowTheEdge = Outcome::NeverStarted;
  ASSERT_EQ(Outcome::Ran, runIn(runs));
  while (runs - doesNotRun > 64) {
    const rlim_t middle = (runs + doesNotRun) / 2 / 64 * 64;
    const Outcome outcome = runIn(middle);
    if (outcome == Outcome::Ran) {
      runs = middle;
    } else {
      doesNotRun = middle;
      belowTheEdge = outcome;
    }
  }
  EXPECT_EQ(Outcome::StartUpReport, belowTheEdge) << doesNotRun << " KiB";
}

}  // namespace
}  // namespace orvandl

namespace orvandl {
namespace {

// A chain of folders depth deep under a folder, made and removed through descriptors, since its
// path is longer than the host takes in one piece.
class DeepFolder {
 public:
  static constexpr const char* Level = "level-of-a-deep-tree";

  DeepFolder(const fs::path& under, int depth) : Under(under), Depth(depth) {
    int at = open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && at >= 0; ++level) {
      mkdirat(at, Level, 0755);
      const int next = openat(at, Level, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = next;
    }
    if (at >= 0) close(at);
    Path = under;
    for (int level = 0; level < depth; ++level) Path /= Level;
  }
  ~DeepFolder() { Remove(open(Under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), Depth); }

  fs::path Path;

 private:
  static void Remove(int at, int levels) {
    if (at < 0) return;
    if (levels > 0) {
      Remove(openat(at, Level, O_RDONLY | O_DIRECTORY | O_CLOEXEC), levels - 1);
      unlinkat(at, Level, AT_REMOVEDIR);
    }
    close(at);
  }
  fs::path Under;
  int Depth;
};

TEST(Safety, TheWorkingDirectoryIsLearnedAtACostLinearInItsDepth) {
  const std::string tooLong = ErrorLine + "Nom de fichier incorrect.\r\n";
  for (const int depth : {300, 600}) {
    SCOPED_TRACE(depth);
    ScratchDir dir;
    const DeepFolder deep(dir.Path(), depth);
    const fs::path counter = dir / "calls";
    std::ofstream(counter, std::ios::binary) << std::string(8, '\0');
    const RunResult run = RunOrvandl(deep.Path, {"foo", "bar"},
                                     WithShim({"ORVANDL_COUNT=open|openat|getdents64|readdir:" + counter.string()}));
    EXPECT_EQ(tooLong, run.Output);
    std::uint64_t calls = 0;
    std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&calls), sizeof calls);
    // One pass down: a few calls per level, not a walk from the root for each.
    EXPECT_GT(calls, std::uint64_t(depth));
    EXPECT_LT(calls, std::uint64_t(4 * depth + 100));
  }
}

// The host calls a run makes, counted by the shim.
std::uint64_t HostCalls(const fs::path& folder, const fs::path& counter, const std::string& calls) {
  std::ofstream(counter, std::ios::binary) << std::string(8, '\0');
  const RunResult run = RunOrvandl(folder, {"foo", "bar"}, WithShim({"ORVANDL_COUNT=" + calls + ":" + counter.string()}));
  EXPECT_EQ(0, run.ExitCode) << run.Output;
  std::uint64_t counted = 0;
  std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&counted), sizeof counted);
  return counted;
}

TEST(Safety, AFileCostsAFewHostCallsAndARewrittenOneAFewMore) {
  // Every call but the reads, which a file needs however it is handled.
  const std::string calls =
      "open|openat|write|close|fstat|fstatat|fcntl|geteuid|getdents64|unlinkat|renameat|renameat2|"
      "sync_file_range|fgetxattr|fsetxattr|fremovexattr|fchmod|fchown";
  // What a hundred files more cost, beyond the run's own start and end. A file scanned and left
  // alone: the search's look at its folder, the open and its look at what was opened, the close.
  // A file rewritten costs more, among them three looks that keep runs in one folder apart: at the
  // work file's name once it is locked, at the file to read once the work file is held, at the
  // original's name after the exchange.
  const struct { const char* content; std::uint64_t perFile; } rows[] = {{"abc\r\n", 4}, {"foo\r\n", 38}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content);
    std::uint64_t counted[2] = {};
    for (const int files : {1, 101}) {
      ScratchDir dir;
      for (int index = 0; index < files; ++index) dir.Write("work/f" + std::to_string(index) + ".txt", row.content);
      // A folder changed just now would be listed again at every look, as it may still change
      // within the same tick of the file clock.
      const struct timespec anHourAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "work").c_str(), anHourAgo, 0));
      counted[files > 1] = HostCalls(dir / "work", dir / "calls", calls);
    }
    EXPECT_LE(counted[1] - counted[0], 100 * row.perFile)
        << counted[0] << " for one file, " << counted[1] << " for 101";
  }
}

}  // namespace
}  // namespace orvandl
