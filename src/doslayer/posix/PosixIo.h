// The host's write loop, shared by the console and the files.
#pragma once

#include <cstddef>

namespace orvandl {

// What one write loop managed: the bytes written and, when it stopped short, why.
struct Transfer {
  std::size_t Written = 0;
  int Error = 0;
};

// Writes all the bytes unless the host refuses; a signal does not cut it short.
Transfer WriteAll(int fd, const void* bytes, std::size_t count);

}  // namespace orvandl
