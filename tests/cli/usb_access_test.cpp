#include "solvic/system/usb_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace solvic::cli {
namespace {

namespace fs = std::filesystem;

// A kernel device list and device nodes laid out as sysfs and /dev/bus/usb
// lay them out, in a directory of the test's own.
class FakeUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("solvic-usb-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(devices());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path devices() const { return root_ / "sys"; }
  fs::path nodes() const { return root_ / "dev"; }

  void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // One device; an empty value leaves its file out.
  fs::path device(const std::string& name, const std::string& vendor, const std::string& serial,
                  int bus, int number, bool withNode = true) {
    const fs::path dir = devices() / name;
    fs::create_directories(dir);
    if (!vendor.empty()) write(dir / "idVendor", vendor + "\n");
    if (!serial.empty()) write(dir / "serial", serial + "\n");
    write(dir / "busnum", std::to_string(bus) + "\n");
    write(dir / "devnum", std::to_string(number) + "\n");
    char busName[8], numberName[8];
    std::snprintf(busName, sizeof busName, "%03d", bus);
    std::snprintf(numberName, sizeof numberName, "%03d", number);
    const fs::path node = nodes() / busName / numberName;
    if (withNode) {
      fs::create_directories(node.parent_path());
      write(node, "");
    }
    return node;
  }
  std::optional<fs::path> blocked(const std::set<fs::path>& openable) {
    return findBlockedUnit(devices(), nodes(),
                           [&](const fs::path& node) { return openable.count(node) > 0; });
  }

  fs::path root_;
};

TEST_F(FakeUsb, FindsTheUnitsNodeOnlyWhenThisUserCannotOpenIt) {
  const fs::path unit = device("1-2", "10c4", "2025", 1, 7);
  EXPECT_EQ(blocked({}), unit);
  EXPECT_EQ(blocked({unit}), std::nullopt);
}

TEST_F(FakeUsb, OtherDevicesAndIncompleteEntriesAreNotTheUnit) {
  device("1-1", "10c4", "0001", 1, 2);         // the same bridge, another serial
  device("1-3", "046d", "2025", 1, 3);         // another maker, the same serial
  device("1-4", "10c4", "20250", 1, 4);        // a serial that only starts alike
  device("1-1:1.0", "", "", 1, 5);             // an interface: no vendor, no serial
  device("2-1", "10c4", "2025", 2, 9, false);  // listed, but no node to open
  EXPECT_EQ(blocked({}), std::nullopt);
  write(devices() / "1-4" / "serial", std::string(4096, '2'));  // an endless attribute
  EXPECT_EQ(blocked({}), std::nullopt);
}

TEST_F(FakeUsb, NoDeviceListIsNoFinding) {
  fs::remove_all(devices());
  EXPECT_EQ(blocked({}), std::nullopt);
}

}  // namespace
}  // namespace solvic::cli
