// The search id in a block's system state.
#include "SearchId.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

TEST(SearchId, ReadsBackWhatWasWrittenOnlyForTheSameServices) {
  const struct { std::uint32_t tag; std::uint32_t id; std::uint32_t readWithTag; std::uint32_t read; } rows[] = {
      {1, 1, 1, 1},
      {7, 0x12345678, 7, 0x12345678},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {1, 5, 2, 0},  // another services' block is no search of these
      {3, 0, 3, 0},  // id 0 clears the block
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    SearchBlock block;
    SetSearchId(block, row.tag, row.id);
    EXPECT_EQ(row.read, SearchIdOf(block, row.readWithTag));
  }
}

TEST(SearchId, ABlockNeverFilledOrFilledByOthersHoldsNoSearch) {
  SearchBlock fresh;
  EXPECT_EQ(0u, SearchIdOf(fresh, 1));
  SearchBlock foreign;
  foreign.SystemState.fill(0x4F);
  EXPECT_EQ(0u, SearchIdOf(foreign, 0x4F4F4F4F));
  SearchBlock cleared;
  SetSearchId(cleared, 9, 4);
  SetSearchId(cleared, 9, 0);
  for (const std::uint8_t byte : cleared.SystemState) EXPECT_EQ(0, byte);
}

}  // namespace
}  // namespace orvandl
