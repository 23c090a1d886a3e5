// A capture whose close fails is not whole, and the program is told so. The
// shipped library's fclose is this program's (it comes first in the
// loader's search), which fails once when asked to.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "shipped_library.h"
#include "solvic.h"

namespace {

std::atomic<bool> gFailNextClose{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) int fclose(std::FILE* file) {
  using Close = int (*)(std::FILE*);
  static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
  const int closed = real(file);
  if (!gFailNextClose.exchange(false)) return closed;
  errno = EIO;
  return EOF;
}

namespace solvic::testing {
namespace {

using CaptureCloseTest = ShippedLibraryTest;

TEST_F(CaptureCloseTest, AFailedCloseIsReportedAsAnIncompleteCapture) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("solvic-capture-close-" + std::to_string(::getpid()) + ".jsonl"))
                               .string();
  // No call to the unit: the header line alone is written, and the stand-in
  // bridge stays as the other tests of this program expect it when they run
  // in one process (valgrind runs them so).
  ASSERT_TRUE(SHIPPED(solvicRecordTo)(path.c_str())) << SHIPPED(solvicLastFailureText)();

  ::testing::internal::CaptureStderr();
  gFailNextClose = true;
  // The capture may not be whole: the end of the recording says so.
  EXPECT_FALSE(SHIPPED(solvicRecordTo)(nullptr));
  const std::string failure = SHIPPED(solvicLastFailureText)();
  const bool closeReached = !gFailNextClose.exchange(false);
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::filesystem::remove(path);

  ASSERT_TRUE(closeReached) << "the library's fclose is not this program's";
  EXPECT_EQ(said,
            "solvic: recording to " + path + " is incomplete: the file could not be closed\n");
  EXPECT_EQ(failure, "The recording to " + path + " is incomplete: the file could not be closed.");
}

}  // namespace
}  // namespace solvic::testing
