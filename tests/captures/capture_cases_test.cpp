// One capture kept in tests/captures, replayed by the tool (capture_case.h):
//   solvic_capture_cases TOOL tests/captures/NAME
#include <gtest/gtest.h>

#include "capture_case.h"

namespace solvic::test {
namespace {

std::string gTool;
std::filesystem::path gCase;

TEST(KeptCapture, ReplaysAsItWasRecorded) {
  std::filesystem::path args = gCase;
  args += ".args";
  ASSERT_TRUE(std::filesystem::exists(args)) << args;
  const std::vector<CaptureCase> cases = captureCases(gCase.parent_path());
  const auto found = std::find_if(cases.begin(), cases.end(), [](const CaptureCase& c) {
    return c.name == gCase.filename().string();
  });
  ASSERT_NE(found, cases.end()) << gCase;
  const ToolRun run = replayCase(gTool, *found);
  EXPECT_EQ(run.exit, found->expectedExit);
  EXPECT_EQ(run.output, found->expectedOutput);
  // The same failure, not only the same status: a time-out that became a
  // refusal says so here. And neither a mismatch nor operations left over,
  // which the drop-in and the tool would say here too.
  // Less the one line that says the capture comes from another library
  // version, which every release would change (test_tool_captures.py tests
  // it).
  std::string errors = run.errors;
  const std::string another = "solvic: " + found->name + ".jsonl was recorded by library ";
  if (errors.rfind(another, 0) == 0) errors.erase(0, errors.find('\n') + 1);
  EXPECT_EQ(errors, found->expectedErrors);
}

}  // namespace
}  // namespace solvic::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TOOL CAPTURES_DIR/NAME\n", argv[0]);
    return 2;
  }
  solvic::test::gTool = argv[1];
  solvic::test::gCase = argv[2];
  return RUN_ALL_TESTS();
}
