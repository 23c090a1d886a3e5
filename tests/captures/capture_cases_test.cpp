// Every capture kept in tests/captures, replayed by the tool (capture_case.h).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "capture_case.h"

namespace solvic::test {
namespace {

class KeptCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(KeptCapture, ReplaysAsItWasRecorded) {
  const CaptureCase& c = GetParam();
  const ToolRun run = replayCase(SOLVIC_TOOL_PATH, c);
  EXPECT_EQ(run.exit, c.expectedExit);
  EXPECT_EQ(run.output, c.expectedOutput);
  // Neither a mismatch nor operations left over: the run made exactly the
  // recorded ones.
  EXPECT_EQ(run.errors.find("replay"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Captures, KeptCapture,
                         ::testing::ValuesIn(captureCases(SOLVIC_CAPTURES_DIR)),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) {
                           std::string name;
                           for (char c : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace solvic::test
