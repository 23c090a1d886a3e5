// The id that `solvic mqtt` takes for each choice of unit when --id is not
// given: the serial for the first unit, and a valid id of its own for every
// other choice.
#include <gtest/gtest.h>

#include <string>

#include "mqtt/topics.h"
#include "mqtt/unit_id.h"

namespace solvic::cli::mqtt {
namespace {

UnitChoice ordinal(std::uint32_t n) { return {false, n, {}}; }
UnitChoice link(std::string name) { return {true, 0, std::move(name)}; }

TEST(UnitId, FirstUnitKeepsTheSerialAndOthersGetTheirOwn) {
  EXPECT_EQ(defaultIdForUnit(ordinal(0)), "2025");
  EXPECT_EQ(defaultIdForUnit(ordinal(1)), "2025-1");
  EXPECT_EQ(defaultIdForUnit(ordinal(4294967295u)), "2025-4294967295");
  EXPECT_EQ(defaultIdForUnit(link("virtual:1")), "2025-virtual-1");
  EXPECT_EQ(defaultIdForUnit(link("usb:1-2.4")), "2025-usb-1-2-4");
}

TEST(UnitId, LongLinksAreCutAndStayApart) {
  const std::string base = "/sys/bus/usb/devices/usb1/1-2/1-2.4/1-2.4.";
  const std::string first = defaultIdForUnit(link(base + "1"));
  const std::string second = defaultIdForUnit(link(base + "2"));
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second}) {
    EXPECT_TRUE(isValidId(id)) << id;
    EXPECT_EQ(id.size(), 32u);
  }
  EXPECT_TRUE(isValidId(defaultIdForUnit(link(std::string(260, '\xff')))));
}

}  // namespace
}  // namespace solvic::cli::mqtt
