// What solvicRecordTo() does with what is at the path already: a capture or
// nothing is replaced by the new capture; anything else is refused and left
// as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kCaptureStart[] = "{\"format\":\"solvic-capture\",";
constexpr char kOldCapture[] =
    "{\"format\":\"solvic-capture\",\"version\":1,\"library\":\"0.9.0\",\"devices\":[]}\n"
    "{\"op\":\"getNumDevices\",\"us\":1,\"status\":0,\"count\":0}\n";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct OpeningCase {
  const char* name;
  // Puts something at `path` (in an empty directory); returns the file whose
  // bytes must not change when the recording is refused (empty: none).
  std::function<fs::path(const fs::path& path)> prepare;
  const char* refusal;  // nullptr: the recording starts
};

void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

const std::vector<OpeningCase>& openingCases() {
  static const std::vector<OpeningCase> all = {
    {"NewFile", [](const fs::path&) { return fs::path(); }, nullptr},
    {"EmptyFile",
     [](const fs::path& path) {
       write(path, "");
       return fs::path();
     },
     nullptr},
    {"EarlierCaptureReplaced",
     [](const fs::path& path) {
       write(path, kOldCapture);
       return fs::path();
     },
     nullptr},
    {"ForeignFileUntouched",
     [](const fs::path& path) {
       write(path, "my notes\n");
       return path;
     },
     "holds something other than a capture"},
    {"FileShorterThanACaptureStart",
     [](const fs::path& path) {
       write(path, "{");
       return path;
     },
     "holds something other than a capture"},
    {"Directory",
     [](const fs::path& path) {
       fs::create_directory(path);
       return fs::path();
     },
     "it is a directory"},
#if !defined(_WIN32)
    {"SymbolicLinkToAForeignFile",
     [](const fs::path& path) {
       write(path.parent_path() / "target", "my notes\n");
       fs::create_symlink("target", path);
       return path.parent_path() / "target";
     },
     "it is a symbolic link"},
    {"SymbolicLinkToACapture",
     [](const fs::path& path) {
       write(path.parent_path() / "target", kOldCapture);
       fs::create_symlink("target", path);
       return path.parent_path() / "target";
     },
     "it is a symbolic link"},
    {"SymbolicLinkToNothing",
     [](const fs::path& path) {
       fs::create_symlink("target", path);
       return fs::path();
     },
     "it is a symbolic link"},
    {"Fifo",
     [](const fs::path& path) {
       EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
       return fs::path();
     },
     "it is a FIFO"},
#endif
  };
  return all;
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RecordingFileTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // One directory per test and run: ctest runs the cases side by side.
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test.test_suite_name()) + "-" + test.name() + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    solvicRecordTo(nullptr);
    fs::remove_all(dir_);
    LinkTest::TearDown();
  }

  fs::path dir_;
};

class RecordingOpeningTest : public RecordingFileTest,
                             public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(RecordingOpeningTest, ReplacesOnlyACaptureOrNothing) {
  const OpeningCase& c = GetParam();
  const fs::path path = dir_ / "run.jsonl";
  const fs::path kept = c.prepare(path);
  const std::string before = kept.empty() ? "" : contents(kept);
  const std::vector<fs::path> listed = entries(dir_);

  const bool started = solvicRecordTo(path.string().c_str());
  const SOLVIC_FAILURE failure = solvicLastFailure();
  const std::string text = solvicLastFailureText();
  ASSERT_TRUE(setCec(SOLVIC_ON));
  solvicRecordTo(nullptr);

  if (c.refusal == nullptr) {
    EXPECT_TRUE(started) << text;
    const std::string capture = contents(path);
    EXPECT_THAT(capture, StartsWith(kCaptureStart));
    EXPECT_THAT(capture, HasSubstr("\"op\":\"write\""));
    EXPECT_THAT(capture, Not(HasSubstr("0.9.0")));
    return;
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(failure, SOLVIC_FAILURE_ARGUMENT);
  EXPECT_THAT(text, HasSubstr("Cannot record to " + path.string() + ": "));
  EXPECT_THAT(text, HasSubstr(c.refusal));
  if (!kept.empty()) {
    EXPECT_EQ(contents(kept), before);
  }
  EXPECT_EQ(entries(dir_), listed);  // nothing created, not even a link's target
}

#if defined(__linux__)
// The program's children do not inherit the capture.
TEST_F(RecordingFileTest, TheCaptureIsClosedInChildPrograms) {
  const fs::path path = dir_ / "run.jsonl";
  ASSERT_TRUE(solvicRecordTo(path.string().c_str())) << solvicLastFailureText();
  int found = -1;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == path)
      found = std::stoi(entry.path().filename().string());
  }
  ASSERT_GE(found, 0) << "no descriptor of this process is open on " << path;
  EXPECT_NE(::fcntl(found, F_GETFD) & FD_CLOEXEC, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, RecordingOpeningTest, ::testing::ValuesIn(openingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace solvic::testing
