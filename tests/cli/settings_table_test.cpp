/*
 * Checks the settings table and the functions that read it. The first test holds the table to its
 * own rules, such as unique names and words within the range. The others look rows up by name and
 * follow values both ways: from a user's text to a value, and from the unit's byte back to that
 * value. Areas and help text are checked on chosen rows.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/settings_table.h"

namespace solvic::cli {
namespace {

// insert(...).second is false for an entry already in the set, so a duplicate is reported at the
// later of the two rows.
TEST(SettingsTable, NamesExportsAndParameterIdsAreUnique) {
  std::set<std::string_view> names, exports;
  std::set<std::int32_t> ids;
  for (const SettingRow& row : settingsTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(exports.insert(row.exportName).second) << row.exportName;
    EXPECT_TRUE(ids.insert(row.parameterId).second) << row.name;
    EXPECT_LE(row.minimum, row.maximum) << row.name;
    for (const ValueWord& w : row.words) {
      EXPECT_GE(w.value, row.minimum) << row.name;
      EXPECT_LE(w.value, row.maximum) << row.name;
    }
    // Compares addresses, not contents: findSetting must return the table's own row, and a second
    // row of the same name would not be found.
    EXPECT_EQ(findSetting(row.name), &row);
    // A mapped setting has one unit byte per accepted value.
    if (!row.unitBytes.empty()) {
      // The values 0 to 3 of autopreset-4k30, for example, need 3 - 0 + 1 = 4 bytes.
      EXPECT_EQ(row.unitBytes.size(), static_cast<std::size_t>(row.maximum - row.minimum + 1))
          << row.name;
    }
  }
  // 37 setting exports: four take several values or none and are commands
  // of their own.
  EXPECT_EQ(settingsTable().size(), 33u);
}

TEST(SettingsTable, ValuesParseAsWordsOrNumbersInRange) {
  struct Case {
    const char* setting;
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Words are matched whatever their case, and numbers may be decimal or hex. The range belongs to
  // the row: "4" is refused for autopreset-4k60 but taken for autopreset-4k60-hdr. Empty text and
  // trailing characters, as in "12x", give no value.
  const Case cases[]{
      {"cec", "on", 1},
      {"cec", "OFF", 0},
      {"cec", "1", 1},
      {"cec", "2", std::nullopt},
      {"cec", "maybe", std::nullopt},
      {"input-port", "rx1", 1},
      {"input-port", "0x02", 2},
      {"input-port", "256", std::nullopt},
      {"autopreset-4k60", "3", 3},
      {"autopreset-4k60", "4", std::nullopt},
      {"autopreset-4k60-hdr", "4", 4},
      {"hdcp-level", "1", 1},
      {"hdcp-level", "-1", std::nullopt},
      {"cec-la", "15", 15},
      {"cec-la", "16", std::nullopt},
      {"oled-fade", "", std::nullopt},
      {"oled-fade", "12x", std::nullopt},
  };
  for (const Case& c : cases) {
    const SettingRow* row = findSetting(c.setting);
    ASSERT_NE(row, nullptr) << c.setting;
    EXPECT_EQ(parseSettingValue(*row, c.text), c.value) << c.setting << " " << c.text;
  }
}

// What the unit holds, read back in the control's terms: the presets' bytes map
// back to their index, other settings keep their byte.
TEST(SettingsTable, UnitBytesReadBackAsTheSettingsValues) {
  struct Case {
    const char* setting;
    std::int32_t unitByte;
    std::optional<std::int32_t> value;
  };
  // The bytes of autopreset-4k30 are 8, 0, 3, 2 for the values 0 to 3, so byte 0 reads back as 1
  // and byte 4 as nothing. The same byte can differ between rows: 0 stands for no value of
  // autopreset-4k60. An unmapped row such as oled-fade gives 200 for 200.
  const Case cases[]{
      {"autopreset-4k30", 8, 0},
      {"autopreset-4k30", 0, 1},
      {"autopreset-4k30", 3, 2},
      {"autopreset-4k30", 2, 3},
      {"autopreset-4k30", 4, std::nullopt},
      {"autopreset-4k60", 8, 0},
      {"autopreset-4k60", 6, 2},
      {"autopreset-4k60", 7, 3},
      {"autopreset-4k60", 5, std::nullopt},
      {"autopreset-4k60", 0, std::nullopt},
      {"autopreset-4k60-hdr", 5, 2},
      {"autopreset-4k60-hdr", 7, 4},
      {"autopreset-4k60-hdr", 3, std::nullopt},
      {"cec", 1, 1},
      {"oled-fade", 200, 200},
  };
  for (const Case& c : cases) {
    const SettingRow* row = findSetting(c.setting);
    ASSERT_NE(row, nullptr) << c.setting;
    EXPECT_EQ(row->valueOfUnitByte(c.unitByte), c.value) << c.setting << " " << c.unitByte;
  }
}

// The rows on both sides of each border between two areas: a row added at
// the wrong place lands in its neighbour's group on the panel.
TEST(SettingsTable, EachRowBelongsToItsArea) {
  const std::pair<const char*, const char*> cases[]{
      {"edid-mode", "EDID"},
      {"edid-hdr", "EDID"},
      {"input-port", "Input and switching"},
      {"htpc-mode", "Input and switching"},
      {"scale", "Scaling"},
      {"auto-scale-no-upscale", "Scaling"},
      {"hdr-custom", "Info-frame overrides"},
      {"vsi-disable", "Info-frame overrides"},
      {"logo-led", "Front panel"},
      {"oled-menu-page", "Front panel"},
      {"cec", "CEC, ARC and serial"},
      {"arc-hbr", "CEC, ARC and serial"},
  };
  for (const auto& [name, area] : cases) {
    const SettingRow* row = findSetting(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(settingArea(*row), area) << name;
  }
  // The pairs above cover only the borders; this makes sure that no row is left without an area.
  for (const SettingRow& row : settingsTable()) EXPECT_FALSE(settingArea(row).empty()) << row.name;
}

TEST(SettingsTable, HelpTextListsTheValues) {
  EXPECT_TRUE(findSetting("cec")->isSwitch());
  EXPECT_EQ(findSetting("cec")->valuesText(), "off|on");
  // Words come first, then the numeric range. Having words does not make a row a switch:
  // input-port also takes numbers up to 255.
  EXPECT_EQ(findSetting("input-port")->valuesText(), "rx0|rx1|0-255");
  EXPECT_EQ(findSetting("autopreset-4k30")->valuesText(), "0-3");
  EXPECT_FALSE(findSetting("input-port")->isSwitch());
  EXPECT_EQ(findSetting("nonsense"), nullptr);
}

}  // namespace
}  // namespace solvic::cli
