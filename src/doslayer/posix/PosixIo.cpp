// The host's write loop.
#include "PosixIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvandl {

Transfer WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  Transfer transfer;
  while (transfer.Written < count) {
    const ssize_t written = write(fd, at + transfer.Written, count - transfer.Written);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns zero sets no errno, so it counts as ENOSPC; retrying it could loop
      // forever.
      transfer.Error = written < 0 ? errno : ENOSPC;
      break;
    }
    // After a partial write, the next pass starts at the first byte not yet written.
    transfer.Written += static_cast<std::size_t>(written);
  }
  return transfer;
}

}  // namespace orvandl
