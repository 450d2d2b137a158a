// Preloaded into the program by the end-to-end tests: the program stops itself (SIGSTOP) just
// before its n-th write to a file (a descriptor above 2), n given by ORVANDL_TEST_STOP_AT_WRITE,
// so that a test can act while a run is in the middle of writing its work file.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* setting = std::getenv("ORVANDL_TEST_STOP_AT_WRITE");
  static long left = setting ? std::atol(setting) : 0;
  if (left > 0 && fd > 2 && count > 0 && --left == 0) raise(SIGSTOP);
  return real(fd, bytes, count);
}
