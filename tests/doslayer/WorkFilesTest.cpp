// The bookkeeping of work files and of the files read.
#include "WorkFiles.h"

#include <gtest/gtest.h>

namespace orvandl {
namespace {

// Checks how the state noted when a file was read is compared with its state now, under a strict
// test and a looser one on content. Each row starts from the same status, applies its own change
// and gives both answers.
EntryStatus AsRead() {
  EntryStatus status;
  status.Kind = EntryKind::File;
  status.Identity = {1, 42};
  status.Size = 100;
  status.Modified = {1000, 5};
  status.Changed = {1000, 6};
  return status;
}

TEST(WorkFiles, AnOriginalIsUnchangedOnlyWhenNothingAboutItMoved) {
  const ReadState read{{1, 42}, {1000, 5}, {1000, 6}, 100, {}, false};
  // A new change time alone, 7 nanoseconds instead of 6, fails only the strict test, since a
  // rename or chmod leaves the content. A new kind fails only SameContentAsRead;
  // UnchangedSinceRead does not look at it.
  const struct { const char* name; void (*change)(EntryStatus&); bool unchanged; bool sameContent; } rows[] = {
      {"as read", [](EntryStatus&) {}, true, true},
      {"renamed or chmod (change time)", [](EntryStatus& s) { s.Changed.Nanoseconds++; }, false, true},
      {"written (time of last write)", [](EntryStatus& s) { s.Modified.Seconds++; }, false, false},
      {"appended to", [](EntryStatus& s) { s.Size++; }, false, false},
      {"another file in its place", [](EntryStatus& s) { s.Identity.File++; }, false, false},
      {"another file, told by the upper half of a 128-bit number", [](EntryStatus& s) { s.Identity.FileHigh++; },
       false, false},
      {"no longer a plain file", [](EntryStatus& s) { s.Kind = EntryKind::Other; }, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EntryStatus now = AsRead();
    row.change(now);
    EXPECT_EQ(row.unchanged, UnchangedSinceRead(read, now));
    EXPECT_EQ(row.sameContent, SameContentAsRead(read, now));
  }
}

}  // namespace
}  // namespace orvandl
