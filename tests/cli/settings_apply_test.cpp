// Every row of the settings table carried out against the virtual unit: the
// unit's parameter of the row takes the byte that the value stands for. A row
// bound to another export, or to the wrong parameter id, sets some other
// parameter and fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/settings_table.h"
#include "solvic.h"
#include "support/virtual_dropin.h"

namespace solvic::cli {
namespace {

using solvic::testing::virtualDropin;

// The texts a user may give for `row`: each word, and numbers across the
// range (every value of a short range; the ends, a middle one in hex and a
// neighbour of each end of a byte's range).
std::vector<std::string> valueTexts(const SettingRow& row) {
  std::vector<std::string> texts;
  for (const ValueWord& w : row.words) texts.emplace_back(w.word);
  if (row.isSwitch()) return texts;
  if (row.maximum - row.minimum < 16) {
    for (std::int32_t v = row.minimum; v <= row.maximum; ++v) texts.push_back(std::to_string(v));
  } else {
    for (const char* text : {"0", "1", "0x5A", "254", "255"}) texts.emplace_back(text);
  }
  return texts;
}

class SettingsApply : public ::testing::Test {
 protected:
  void SetUp() override { virtualDropin().reset(); }
  void TearDown() override { virtualDropin().reset(); }
};

TEST_F(SettingsApply, EachRowSetsItsOwnParameterToTheValuesByte) {
  std::set<std::int32_t> checkedIds;
  for (const SettingRow& row : settingsTable()) {
    ASSERT_GE(row.parameterId, 0) << row.name;
    const auto id = static_cast<std::uint8_t>(row.parameterId);
    // A value that differs from the one before each time: a row bound to
    // another export leaves its parameter behind at the first or second.
    std::int32_t previous = virtualDropin().parameter(id);
    ASSERT_GE(previous, 0) << row.name << ": the unit has no parameter " << row.parameterId;
    std::size_t changes = 0;
    for (const std::string& text : valueTexts(row)) {
      const auto value = parseSettingValue(row, text);
      ASSERT_TRUE(value) << row.name << " " << text;
      const bool applied = row.apply(*value);
      if (*value == row.refusedValue) {
        EXPECT_FALSE(applied) << row.name << " " << text;
        EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT) << row.name << " " << text;
        EXPECT_EQ(virtualDropin().parameter(id), previous) << row.name << " " << text;
        continue;
      }
      EXPECT_TRUE(applied) << row.name << " " << text;
      EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE) << row.name << " " << text;
      const std::int32_t expected =
          row.unitBytes.empty() ? *value
                                : row.unitBytes[static_cast<std::size_t>(*value - row.minimum)];
      const std::int32_t held = virtualDropin().parameter(id);
      EXPECT_EQ(held, expected) << row.name << " " << text;
      EXPECT_EQ(row.valueOfUnitByte(held), value) << row.name << " " << text;
      if (held != previous) ++changes;
      previous = held;
    }
    // Every row has at least two values the unit keeps apart.
    EXPECT_GE(changes, 1u) << row.name;
    checkedIds.insert(row.parameterId);
  }
  EXPECT_EQ(checkedIds.size(), settingsTable().size());
}

}  // namespace
}  // namespace solvic::cli
