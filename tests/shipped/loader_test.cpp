// The shipped library loads the bridge library by name on first need, and
// tries again at the next need after a failed load. The loader path of this
// test names a directory that holds no bridge library at first. The directory
// itself exists before the test starts (the build makes it): the dynamic
// loader remembers a directory it did not find and never looks there again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Call = bool();

TEST(BridgeLoader, MissingLibraryFailsQuietlyAndIsLoadedOnceItAppears) {
  const fs::path dir = SOLVIC_LOADER_DIR;
  const fs::path copied = dir / "libSiUSBXp.so";
  ASSERT_TRUE(fs::is_directory(dir));
  fs::remove(copied);

  void* solvic = dlopen(SOLVIC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(solvic, nullptr) << dlerror();
  auto usbOpen = reinterpret_cast<Call*>(dlsym(solvic, "usbOpen"));
  auto checkSolvicUsb = reinterpret_cast<Call*>(dlsym(solvic, "checkSolvicUsb"));
  auto usbClose = reinterpret_cast<Call*>(dlsym(solvic, "usbClose"));

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(usbOpen());
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // The bridge library appears on the loader path; the stand-in reports no
  // device by default, so the unit is still not found, but now for want of a
  // device: attach one through the stand-in's accessor.
  fs::copy_file(SOLVIC_STANDIN_PATH, copied);
  void* standin = dlopen("libSiUSBXp.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(standin, nullptr) << dlerror();
  using Attach = void(const char*);
  auto attach = reinterpret_cast<Attach*>(dlsym(standin, "solvicStandinAttach"));
  ASSERT_NE(attach, nullptr);
  attach("2025");

  EXPECT_TRUE(checkSolvicUsb());
  EXPECT_TRUE(usbClose());
  dlclose(standin);
  dlclose(solvic);
  fs::remove(copied);
}

}  // namespace
