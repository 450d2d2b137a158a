// Preloaded into the program by the end-to-end tests: writes to files (descriptors above 2) fail
// with the errno named by ORVANDL_TEST_WRITE_ERRNO, as a failing disk would make them.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* failure = std::getenv("ORVANDL_TEST_WRITE_ERRNO");
  if (failure && fd > 2 && count > 0) {
    errno = std::atoi(failure);
    return -1;
  }
  return real(fd, bytes, count);
}
