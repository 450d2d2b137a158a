// The first line too long for a text, found again as the line reader takes lines.
#include "LongLines.h"

#include <gtest/gtest.h>

#include <string>

#include "SimulatedDos.h"

namespace orvandl {
namespace {

TEST(FirstLongLine, CountsLinesAsTheReaderTakesThem) {
  SimulatedDos dos;
  dos.AddFile("C:\\FITS.TXT", "one\r\n" + std::string(32766, 'x') + "\r\nend");
  dos.AddFile("C:\\LONG.TXT", "one\r\ntwo\r\n" + std::string(32766, 'x') + "\r\n" + std::string(40000, 'y') +
                                  "\r\n" + std::string(50000, 'z'));
  // Lines ended by LF alone are Unix lines; one stray CR makes every line a DOS line.
  dos.AddFile("C:\\UNIX.TXT", "a\nb\n" + std::string(32767, 'z') + "\n");
  dos.AddFile("C:\\LF.TXT", "a\nb\n" + std::string(32766, 'z') + "\r\n");
  EXPECT_FALSE(FirstLongLine(dos, "C:\\FITS.TXT"));
  const auto long_ = FirstLongLine(dos, "C:\\LONG.TXT");
  ASSERT_TRUE(long_);
  EXPECT_EQ(4u, long_->Number);
  EXPECT_EQ(40000u, long_->Length);
  EXPECT_FALSE(long_->HoldsLf);
  const auto unix = FirstLongLine(dos, "C:\\UNIX.TXT");
  ASSERT_TRUE(unix);
  EXPECT_EQ(3u, unix->Number);
  EXPECT_EQ(32767u, unix->Length);
  EXPECT_FALSE(unix->HoldsLf);
  const auto lf = FirstLongLine(dos, "C:\\LF.TXT");
  ASSERT_TRUE(lf);
  EXPECT_EQ(1u, lf->Number);
  EXPECT_EQ(32766u + 4, lf->Length);
  EXPECT_TRUE(lf->HoldsLf);
  EXPECT_EQ(0u, dos.OpenHandles());
}

}  // namespace
}  // namespace orvandl
