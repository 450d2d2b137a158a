// Handles: bytes through the host's larger blocks, and a short write met late.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HostDosFixture.h"

namespace orvandl {
namespace {

using DosHandlesTest = HostDosFixture;

TEST_F(DosHandlesTest, BytesPassThroughTheLargerHostBlocksUnchanged) {
  std::string bytes(200000, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all blocks of 512 alike. The i / 511
  // shifts the pattern: byte 0 is 0 and byte 512 is 1, so a block lost, doubled or out of place
  // shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 511);
  DosHandle handle = 0;
  ASSERT_TRUE(Files.Create(Dos("BIG.DAT"), handle).Ok());
  std::uint16_t moved = 0;
  ASSERT_TRUE(Files.Write(handle, nullptr, 0, moved).Ok());
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    // The last block is shorter: 200000 is 390 blocks of 512 and 320 bytes more.
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(512, bytes.size() - at));
    ASSERT_TRUE(Files.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count, moved).Ok());
    ASSERT_EQ(count, moved);
  }
  ASSERT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ(bytes, Dir.Read("BIG.DAT"));
  EXPECT_EQ(bytes, ReadAll(Files, Dos("BIG.DAT")));

  // A write of no bytes cuts the file where the bytes written so far end.
  Dir.Write("ORVANDL.TMP", "hello world");
  ASSERT_TRUE(Files.Open(Dos("ORVANDL.TMP"), OpenAccess::Write, handle).Ok());
  // Two bytes go over the start of "hello world"; without the empty write that follows, the file
  // would read "HEllo world".
  ASSERT_TRUE(Files.Write(handle, reinterpret_cast<const std::uint8_t*>("HE"), 2, moved).Ok());
  ASSERT_TRUE(Files.Write(handle, nullptr, 0, moved).Ok());
  ASSERT_TRUE(Files.Close(handle).Ok());
  EXPECT_EQ("HE", Dir.Read("ORVANDL.TMP"));

  EXPECT_EQ(DosCode::InvalidHandle, Files.Close(handle).Code);
  ASSERT_TRUE(Files.Open(Dos("BIG.DAT"), OpenAccess::Read, handle).Ok());
  // The empty write changes a file's length, so a handle opened for reading refuses it like any
  // other write.
  EXPECT_EQ(DosCode::AccessDenied, Files.Write(handle, nullptr, 0, moved).Code);
  EXPECT_TRUE(Files.Close(handle).Ok());
}

// A file size limit stands in for a full disk: writes beyond it fall short (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft limit
  // again without privileges.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    struct rlimit limited = Saved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // code under test can report.
    PreviousHandler = signal(SIGXFSZ, SIG_IGN);
  }
  // Limit and signal handler belong to the whole process, so they must be put back before other
  // code writes files; the tests keep each object in a block of its own for that.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, PreviousHandler);
  }

 private:
  struct rlimit Saved {};
  sighandler_t PreviousHandler;
};

TEST_F(DosHandlesTest, AShortWriteIsReportedAndItsFileCannotReplaceTheOriginal) {
  Dir.Write("original.txt", "original");
  const std::uint8_t block[512] = {'x'};
  std::uint16_t moved = 0;
  DosHandle handle = 0;
  {
    // Held back in full, the bytes meet the limit only at the close.
    FileSizeLimit limit(1000);
    ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
    // Four blocks make 2048 bytes, past the limit of 1000, and still each write reports success. A
    // caller therefore cannot count a file as written until Close has said so.
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(Files.Write(handle, block, 512, moved).Ok());
      EXPECT_EQ(512, moved);
    }
    EXPECT_EQ(DosCode::DiskFull, Files.Close(handle).Code);
  }
  // Reading the original first keeps to the order of a real rewrite, so the refusal below is down
  // to the incomplete work file.
  ReadAll(Files, Dos("ORIGINAL.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("ORIGINAL.TXT")).Code);
  EXPECT_EQ("original", Dir.Read("original.txt"));
  {
    FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(Files.Create(Dos("ORVANDL.TMP"), handle).Ok());
    int blocks = 0;
    while (blocks < 1000 && Files.Write(handle, block, 512, moved).Ok() && moved == 512) ++blocks;
    // The limit of 100 KiB holds 200 blocks. The bound of 300 leaves room for bytes accepted but
    // still held back, and the 1000 in the loop only stops a run that never meets the limit.
    EXPECT_LT(blocks, 300);
    EXPECT_LT(moved, 512);
    Files.Close(handle);
  }
  ReadAll(Files, Dos("ORIGINAL.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, Files.Replace(Dos("ORVANDL.TMP"), Dos("ORIGINAL.TXT")).Code);
  EXPECT_EQ("original", Dir.Read("original.txt"));
}

}  // namespace
}  // namespace orvandl
