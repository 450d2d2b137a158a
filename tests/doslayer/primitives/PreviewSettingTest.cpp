/*
 * Holds the setting to an exact match: the string "1" asks for a preview, while an unset, empty,
 * padded, longer or worded value does not.
 */
#include "PreviewSetting.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

TEST(PreviewSetting, OnlyTheValueOneAsksForAPreview) {
  const struct { const char* value; bool preview; } rows[] = {
      {"1", true}, {nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"true", false},
      {" 1", false}, {"1 ", false}, {"01", false}, {"11", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    EXPECT_EQ(row.preview, AsksForPreview(row.value));
  }
}

}  // namespace
}  // namespace orvandl
