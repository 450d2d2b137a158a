// The replaced files' last closes, made on the host's own threads.
#include "BackgroundCloses.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace orvandl {
namespace {

bool Open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(BackgroundCloses, EveryCloseHandedOverIsDoneWhenFinishReturnsAndTheyCanStartAgain) {
  BackgroundCloses closes;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // More than the closes that may wait, so that some are made at once.
    std::vector<int> descriptors;
    for (int index = 0; index < 200; ++index) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      descriptors.push_back(fd);
    }
    for (const int fd : descriptors) closes.Close(fd);
    closes.Finish();
    for (const int fd : descriptors) EXPECT_FALSE(Open(fd)) << fd;
  }
}

}  // namespace
}  // namespace orvandl
