// What another program's frame means to the front ends: the frames of each
// kind of request, as the library writes them, and the malformed ones.
#include <gtest/gtest.h>

#include <vector>

#include "common/unit_change.h"

namespace solvic::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = UnitChange::Kind;

TEST(UnitChange, SettingFramesNameTheRowAndItsValue) {
  struct Case {
    Bytes frame;
    const char* setting;
    std::int32_t value;
  };
  const Case cases[]{
      {{0x10, 0x04, 0xE0, 0x38, 0x01}, "cec", 1},
      {{0x10, 0x04, 0xE0, 0x32, 0x00}, "logo-led", 0},
      {{0x10, 0x04, 0xE0, 0x36, 0xC8}, "oled-fade", 200},
      // A mapped setting: the byte 0x07 stands for the preset index 4.
      {{0x10, 0x04, 0xE0, 0x30, 0x07}, "autopreset-4k60-hdr", 4},
  };
  for (const Case& c : cases) {
    const auto change = unitChangeOf(c.frame, 4321);
    ASSERT_TRUE(change) << c.setting;
    EXPECT_EQ(change->kind, Kind::kSetting) << c.setting;
    ASSERT_NE(change->row, nullptr) << c.setting;
    EXPECT_EQ(change->row->name, c.setting);
    EXPECT_EQ(change->value, c.value) << c.setting;
    EXPECT_EQ(change->pid, 4321u);
  }
}

TEST(UnitChange, WritesTheFrontEndsCannotFollowAskForAReread) {
  struct Case {
    Bytes frame;
    Kind kind;
    const char* what;
  };
  const Case cases[]{
      {{0x10, 0x08, 0xB0, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, Kind::kReread, "edid"},
      {{0x10, 0x08, 0xB1, 0x00}, Kind::kReread, "edid"},
      {{0x10, 0x07, 0xE5, 'h', 'd', 'r', 'i', 'f', 1, 0}, Kind::kReread, "infoframe"},
      {{0x10, 0x07, 0xE6, 'a', 'v', 'i', 'i', 'f', 1, 0}, Kind::kReread, "infoframe"},
      {{0x10, 0x07, 0xE8, 'v', 's', 'i', 'i', 'f', 1, 0}, Kind::kReread, "infoframe"},
      {{0x10, 0x07, 0xEA, 'c', 'e', 'c', 'i', 'f', 1, 0x36}, Kind::kReread, "cec"},
      {{0x10, 0x25, 0xEB, 'o', 's', 'd'}, Kind::kReread, "osd"},
      {{0x10, 0x0F, 0xEC, 'o', 's', 'd'}, Kind::kReread, "osd"},
      {{0x10, 0x17, 0xE7, 'p', 'a', 'r'}, Kind::kReread, "scaler"},
      // The EDID's custom table has ids outside the table; a byte that stands
      // for no preset index is no value of the row.
      {{0x10, 0x04, 0xE0, 0x21, 0x03}, Kind::kReread, "setting"},
      {{0x10, 0x04, 0xE0, 0x2E, 0x01}, Kind::kReread, "setting"},
      {{0x10, 0x04, 0xE0, 0x3F, 0x02}, Kind::kReset, ""},
  };
  for (const Case& c : cases) {
    const auto change = unitChangeOf(c.frame, 7);
    ASSERT_TRUE(change) << c.what;
    EXPECT_EQ(change->kind, c.kind) << c.what;
    EXPECT_EQ(change->what, c.what);
    EXPECT_EQ(change->pid, 7u);
  }
  EXPECT_EQ(unitChangeOf(Bytes{0x10, 0x04, 0xE0, 0x3F, 0x02}, 7)->value, 2);
}

TEST(UnitChange, ReadsSelectionsAndMalformedFramesChangeNothing) {
  const Bytes frames[]{
      {0x11, 0x40, 0xE1},                    // read status
      {0x11, 0x21, 0xE0, 0x01},              // read block
      {0x11, 0x10, 0xB0, 0x00},              // EDID block read
      {0x10, 0x01, 0xB5},                    // which EDID to read next
      {0x10, 0x04, 0xE0, 0x38},              // a set-parameter request cut short
      {0x10, 0x04, 0xE0, 0x38, 0x01, 0x00},  // and one too long
      {0x10, 0x04},
      {},
      {0x12, 0x04, 0xE0, 0x38, 0x01},  // no request kind
  };
  for (const Bytes& frame : frames) EXPECT_FALSE(unitChangeOf(frame, 1)) << frame.size();
}

TEST(UnitChange, ABatchWithLostFramesStartsWithEverything) {
  service::ForeignChanges changes;
  changes.frames.push_back({{0x11, 0x40, 0xE1}, 5});
  changes.frames.push_back({{0x10, 0x04, 0xE0, 0x38, 0x00}, 5});
  changes.lost = true;
  const std::vector<UnitChange> found = unitChangesOf(changes);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, Kind::kReread);
  EXPECT_EQ(found[0].what, "everything");
  EXPECT_EQ(found[1].kind, Kind::kSetting);
  EXPECT_EQ(found[1].row->name, "cec");
  EXPECT_EQ(found[1].value, 0);
}

}  // namespace
}  // namespace solvic::cli
