// Preloaded into the program by the end-to-end tests: the signal numbered by
// ORVANDL_TEST_SIGNAL_AFTER_REPLACE is raised as soon as the work file has taken its original's
// place, as a break that arrives at that moment would be.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsWorkFile(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, "ORVANDL.TMP") == 0;
}

int AfterRename(int result, const char* from) {
  static const char* signal = std::getenv("ORVANDL_TEST_SIGNAL_AFTER_REPLACE");
  if (result == 0 && signal && IsWorkFile(from)) raise(std::atoi(signal));
  return result;
}

}  // namespace

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  using Rename = int (*)(int, const char*, int, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat"));
  return AfterRename(real(fromDirectory, from, toDirectory, to), from);
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  return AfterRename(real(fromDirectory, from, toDirectory, to, flags), from);
}
