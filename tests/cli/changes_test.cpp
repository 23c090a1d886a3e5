/*
 * Pins what changedLines returns: the lines of the second text that differ or are new, or a count
 * when lines are gone.
 */
#include <gtest/gtest.h>

#include "common/output/changes.h"

namespace solvic::cli {
namespace {

TEST(ChangedLines, ShowsOnlyTheLinesThatDiffer) {
  const std::string before = "status rx0\n0000  00 01 01\n0010  00 00 00\n";
  EXPECT_EQ(changedLines(before, before), "");
  EXPECT_EQ(changedLines(before, "status rx0\n0000  00 01 00\n0010  00 00 00\n"),
            "0000  00 01 00\n");
  EXPECT_EQ(changedLines(before, before + "0020  ff\n"), "0020  ff\n");
  // Three lines against one leave two to count.
  EXPECT_EQ(changedLines(before, "status rx0\n"), "(2 lines fewer)\n");
  EXPECT_EQ(changedLines("", "firmware 1.01\n"), "firmware 1.01\n");
}

}  // namespace
}  // namespace solvic::cli
