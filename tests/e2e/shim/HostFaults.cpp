// Preloaded into the program by the end-to-end tests: makes one of its host calls fail, holds it
// at one until the test has acted, signals it at one, slows it down, or counts them. Each setting
// names its calls as a list joined by "|", each a host function, optionally with "@" and the last
// component of the path it is given ("openat@a.txt"); a call on a descriptor (close, fstat, flock)
// is named by the last component of the path the descriptor stands for now ("close@ORVANDL.TMP").
// Reads, writes and closes of descriptors 0 to 2 (the console) are never counted.
//
//   ORVANDL_FAIL=CALLS:N:ERRNO   the N-th matching call fails with errno ERRNO (a number);
//                                "N+" makes it and every later matching call fail
//   ORVANDL_PAUSE=WHEN:CALLS:N   before or after (WHEN) the N-th matching call, one byte is
//                                written to the FIFO ORVANDL_PAUSE_DIR/paused and one awaited on
//                                ORVANDL_PAUSE_DIR/resume, both made by the test
//   ORVANDL_SIGNAL=WHEN:CALLS:N:SIGNAL
//                                before or after (WHEN) the N-th matching call, whatever it
//                                returned, the signal numbered SIGNAL is raised in the program, as
//                                one sent at that moment would come
//   ORVANDL_COUNT=CALLS:FILE     the matching calls are counted in FILE, 8 bytes that the test
//                                made; counted in place, since the program ends by _exit
//   ORVANDL_ORDER=CALLS:FILE     each matching call appends its function's name and ">" to FILE as
//                                it begins and its name and "<" as it returns, one a line
//   ORVANDL_DELAY=CALLS:MICROS   each matching call made on a thread other than the program's
//                                main one waits MICROS microseconds first
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using WriteFunction = ssize_t (*)(int, const void*, size_t);

// The path a descriptor stands for now, as the kernel tells it ("" when it cannot).
std::string PathOf(int fd) {
  static const auto realReadlink = Real<ssize_t (*)(const char*, char*, size_t)>("readlink");
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = realReadlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

struct Calls {
  std::vector<std::pair<std::string, std::string>> Names;  // function, path component or ""

  bool Match(const char* function, const char* path) const {
    for (const auto& [name, component] : Names) {
      if (name != function) continue;
      if (component.empty()) return true;
      if (!path) continue;
      const char* slash = std::strrchr(path, '/');
      if (component == (slash ? slash + 1 : path)) return true;
    }
    return false;
  }
  // A call on a descriptor: the descriptor's path is looked up only when a rule names one.
  bool MatchOn(const char* function, int fd) const {
    for (const auto& [name, component] : Names) {
      if (name != function) continue;
      if (component.empty()) return true;
      const std::string path = PathOf(fd);
      if (Match(function, path.c_str())) return true;
    }
    return false;
  }
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

Calls ParseCalls(const std::string& text) {
  Calls calls;
  for (const std::string& call : Split(text, '|')) {
    const std::size_t at = call.find('@');
    calls.Names.emplace_back(call.substr(0, at), at == std::string::npos ? "" : call.substr(at + 1));
  }
  return calls;
}

struct Rule {
  bool Active = false;
  Calls Which;
  long Nth = 0;
  bool AndLater = false;
  int Error = 0;
  bool Before = true;
  long Seen = 0;
  std::uint64_t* Counter = nullptr;
  long Micros = 0;
  int Signal = 0;
};

struct Settings {
  Rule Fail;
  Rule Pause;
  Rule Raise;
  Rule Count;
  Rule Order;
  int OrderFile = -1;
  Rule Delay;
  std::string PauseDir;

  Settings() {
    if (const char* fail = std::getenv("ORVANDL_FAIL")) {
      const auto parts = Split(fail, ':');
      if (parts.size() == 3 && !parts[1].empty()) {
        Fail.Active = true;
        Fail.Which = ParseCalls(parts[0]);
        Fail.Nth = std::atol(parts[1].c_str());
        Fail.AndLater = parts[1].back() == '+';
        Fail.Error = std::atoi(parts[2].c_str());
      }
    }
    if (const char* pause = std::getenv("ORVANDL_PAUSE")) {
      const auto parts = Split(pause, ':');
      if (parts.size() == 3) {
        Pause.Active = true;
        Pause.Before = parts[0] == "before";
        Pause.Which = ParseCalls(parts[1]);
        Pause.Nth = std::atol(parts[2].c_str());
      }
      if (const char* dir = std::getenv("ORVANDL_PAUSE_DIR")) PauseDir = dir;
    }
    if (const char* raising = std::getenv("ORVANDL_SIGNAL")) {
      const auto parts = Split(raising, ':');
      if (parts.size() == 4) {
        Raise.Active = true;
        Raise.Before = parts[0] == "before";
        Raise.Which = ParseCalls(parts[1]);
        Raise.Nth = std::atol(parts[2].c_str());
        Raise.Signal = std::atoi(parts[3].c_str());
      }
    }
    if (const char* count = std::getenv("ORVANDL_COUNT")) {
      const auto parts = Split(count, ':');
      const int fd = parts.size() == 2 ? Real<OpenFunction>("open")(parts[1].c_str(), O_RDWR | O_CLOEXEC) : -1;
      void* mapped = fd >= 0 ? mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                             : MAP_FAILED;
      if (mapped != MAP_FAILED) {
        Count.Active = true;
        Count.Which = ParseCalls(parts[0]);
        Count.Counter = static_cast<std::uint64_t*>(mapped);
      }
      // Not through this shim's close, which needs these settings.
      if (fd >= 0) Real<int (*)(int)>("close")(fd);
    }
    if (const char* order = std::getenv("ORVANDL_ORDER")) {
      const auto parts = Split(order, ':');
      if (parts.size() == 2) {
        OrderFile = Real<OpenFunction>("open")(parts[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        Order.Active = OrderFile >= 0;
        Order.Which = ParseCalls(parts[0]);
      }
    }
    if (const char* delay = std::getenv("ORVANDL_DELAY")) {
      const auto parts = Split(delay, ':');
      if (parts.size() == 2) {
        Delay.Active = true;
        Delay.Which = ParseCalls(parts[0]);
        Delay.Micros = std::atol(parts[1].c_str());
      }
    }
  }
};

Settings& Active() {
  static Settings settings;
  return settings;
}

// Tells the test the program has come to the pause, then waits until the test lets it go on.
void Pause() {
  static const auto realOpen = Real<OpenFunction>("open");
  static const auto realWrite = Real<WriteFunction>("write");
  const std::string& dir = Active().PauseDir;
  char byte = 'p';
  if (const int paused = realOpen((dir + "/paused").c_str(), O_WRONLY | O_CLOEXEC); paused >= 0) {
    realWrite(paused, &byte, 1);
    Real<int (*)(int)>("close")(paused);
  }
  if (const int resume = realOpen((dir + "/resume").c_str(), O_RDONLY | O_CLOEXEC); resume >= 0) {
    while (Real<ssize_t (*)(int, void*, size_t)>("read")(resume, &byte, 1) < 0 && errno == EINTR) {
    }
    Real<int (*)(int)>("close")(resume);
  }
}

// What happens at a call: the error it fails with (0 for none), and whether to raise the signal or
// pause after it, or note in the order file that it returned.
struct Step {
  int Error = 0;
  bool RaiseAfter = false;
  bool PauseAfter = false;
  bool NoteReturn = false;
};

// A call named by a path, or on a descriptor (fd 0 or more, path null).
struct Target {
  const char* Path = nullptr;
  int Fd = -1;

  bool In(const Calls& calls, const char* function) const {
    return Fd >= 0 ? calls.MatchOn(function, Fd) : calls.Match(function, Path);
  }
};

// One line of the order file, written whole in one call so that threads do not mix their lines.
void NoteInOrder(const char* function, char mark) {
  static const auto realWrite = Real<WriteFunction>("write");
  std::string line = std::string(function) + mark + "\n";
  realWrite(Active().OrderFile, line.data(), line.size());
}

Step Begin(const char* function, const Target& target) {
  Settings& settings = Active();
  Step step;
  if (settings.Count.Active && target.In(settings.Count.Which, function)) ++*settings.Count.Counter;
  if (settings.Order.Active && target.In(settings.Order.Which, function)) {
    NoteInOrder(function, '>');
    step.NoteReturn = true;
  }
  if (Rule& delay = settings.Delay; delay.Active && getpid() != gettid() && target.In(delay.Which, function)) {
    const struct timespec wait{delay.Micros / 1000000, (delay.Micros % 1000000) * 1000};
    nanosleep(&wait, nullptr);
  }
  if (Rule& pause = settings.Pause; pause.Active && target.In(pause.Which, function) && ++pause.Seen == pause.Nth) {
    if (pause.Before) Pause();
    else step.PauseAfter = true;
  }
  if (Rule& raising = settings.Raise;
      raising.Active && target.In(raising.Which, function) && ++raising.Seen == raising.Nth) {
    if (raising.Before) std::raise(raising.Signal);
    else step.RaiseAfter = true;
  }
  if (Rule& fail = settings.Fail; fail.Active && target.In(fail.Which, function)) {
    ++fail.Seen;
    if (fail.Seen == fail.Nth || (fail.AndLater && fail.Seen > fail.Nth)) step.Error = fail.Error;
  }
  return step;
}

// Runs the real call unless the step fails it, then pauses if asked to.
template <typename Result, typename Call>
Result Around(const char* function, const Target& target, Result failed, Call call) {
  const Step step = Begin(function, target);
  if (step.Error != 0) {
    errno = step.Error;
    return failed;
  }
  const Result result = call();
  const int error = errno;
  if (step.NoteReturn) NoteInOrder(function, '<');
  if (step.RaiseAfter) std::raise(Active().Raise.Signal);
  if (step.PauseAfter) Pause();
  errno = error;
  return result;
}

}  // namespace

#define REAL(name, Type) static const auto real = Real<Type>(#name)

extern "C" {

int open(const char* path, int flags, ...) {
  REAL(open, OpenFunction);
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Around("open", Target{path}, -1, [&] { return real(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  REAL(openat, int (*)(int, const char*, int, ...));
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Around("openat", Target{path}, -1, [&] { return real(directory, path, flags, mode); });
}

ssize_t write(int fd, const void* bytes, size_t count) {
  REAL(write, WriteFunction);
  if (fd <= 2) return real(fd, bytes, count);
  return Around<ssize_t>("write", Target{nullptr, fd}, -1, [&] { return real(fd, bytes, count); });
}

ssize_t read(int fd, void* bytes, size_t count) {
  REAL(read, ssize_t (*)(int, void*, size_t));
  if (fd <= 2) return real(fd, bytes, count);
  return Around<ssize_t>("read", Target{nullptr, fd}, -1, [&] { return real(fd, bytes, count); });
}

int close(int fd) {
  REAL(close, int (*)(int));
  if (fd <= 2) return real(fd);
  return Around("close", Target{nullptr, fd}, -1, [&] { return real(fd); });
}

int fstat(int fd, struct stat* status) {
  REAL(fstat, int (*)(int, struct stat*));
  return Around("fstat", Target{nullptr, fd}, -1, [&] { return real(fd, status); });
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
  REAL(fstatat, int (*)(int, const char*, struct stat*, int));
  return Around("fstatat", Target{path}, -1, [&] { return real(directory, path, status, flags); });
}

int fcntl(int fd, int command, ...) {
  REAL(fcntl, int (*)(int, int, ...));
  va_list rest;
  va_start(rest, command);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  return Around("fcntl", Target{nullptr, fd}, -1, [&] { return real(fd, command, argument); });
}

uid_t geteuid() {
  REAL(geteuid, uid_t (*)());
  return Around<uid_t>("geteuid", Target{}, static_cast<uid_t>(-1), [&] { return real(); });
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  REAL(fgetxattr, ssize_t (*)(int, const char*, void*, size_t));
  return Around<ssize_t>("fgetxattr", Target{nullptr, fd}, -1, [&] { return real(fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  REAL(fsetxattr, int (*)(int, const char*, const void*, size_t, int));
  return Around("fsetxattr", Target{nullptr, fd}, -1, [&] { return real(fd, name, value, size, flags); });
}

int fremovexattr(int fd, const char* name) {
  REAL(fremovexattr, int (*)(int, const char*));
  return Around("fremovexattr", Target{nullptr, fd}, -1, [&] { return real(fd, name); });
}

int fchmod(int fd, mode_t mode) {
  REAL(fchmod, int (*)(int, mode_t));
  return Around("fchmod", Target{nullptr, fd}, -1, [&] { return real(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  REAL(fchown, int (*)(int, uid_t, gid_t));
  return Around("fchown", Target{nullptr, fd}, -1, [&] { return real(fd, owner, group); });
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  REAL(renameat, int (*)(int, const char*, int, const char*));
  return Around("renameat", Target{to}, -1, [&] { return real(fromDirectory, from, toDirectory, to); });
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
  REAL(renameat2, int (*)(int, const char*, int, const char*, unsigned));
  return Around("renameat2", Target{to}, -1, [&] { return real(fromDirectory, from, toDirectory, to, flags); });
}

int unlinkat(int directory, const char* path, int flags) {
  REAL(unlinkat, int (*)(int, const char*, int));
  return Around("unlinkat", Target{path}, -1, [&] { return real(directory, path, flags); });
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned flags) {
  REAL(sync_file_range, int (*)(int, off64_t, off64_t, unsigned));
  return Around("sync_file_range", Target{nullptr, fd}, -1, [&] { return real(fd, offset, count, flags); });
}

int faccessat(int directory, const char* path, int mode, int flags) {
  REAL(faccessat, int (*)(int, const char*, int, int));
  return Around("faccessat", Target{path}, -1, [&] { return real(directory, path, mode, flags); });
}

int flock(int fd, int operation) {
  REAL(flock, int (*)(int, int));
  return Around("flock", Target{nullptr, fd}, -1, [&] { return real(fd, operation); });
}

int ioctl(int fd, unsigned long request, ...) {
  REAL(ioctl, int (*)(int, unsigned long, ...));
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  return Around("ioctl", Target{nullptr, fd}, -1, [&] { return real(fd, request, argument); });
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  REAL(flistxattr, ssize_t (*)(int, char*, size_t));
  return Around<ssize_t>("flistxattr", Target{nullptr, fd}, -1, [&] { return real(fd, list, size); });
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
  REAL(getdents64, ssize_t (*)(int, void*, size_t));
  return Around<ssize_t>("getdents64", Target{nullptr, fd}, -1, [&] { return real(fd, buffer, size); });
}

struct dirent* readdir(DIR* stream) {
  REAL(readdir, struct dirent* (*)(DIR*));
  return Around<struct dirent*>("readdir", Target{}, nullptr, [&] { return real(stream); });
}

}  // extern "C"
