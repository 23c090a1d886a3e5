// Two runs of this program with SOLVIC_VIRTUAL_STATE naming one file: the
// first changes the unit through the shipped library, the second finds the
// changes. CTest runs them in this order.
#include <cstdio>
#include <cstdlib>

#include "dropin/solvic_virtual_control.h"
#include "shipped_solvic.h"
#include "solvic.h"

namespace solvic::virtual_unit::testing {
namespace {

using Edid = std::array<unsigned char, SOLVIC_EDID_SIZE>;

Edid customEdid() {
  Edid edid{};
  for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<unsigned char>(0xFF - i);
  return edid;
}

class StateAcrossRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("SOLVIC_VIRTUAL_STATE") == nullptr)
      GTEST_SKIP() << "SOLVIC_VIRTUAL_STATE not set";
    ASSERT_TRUE(solvic.loaded()) << dlerror();
  }
  LoadedLibrary solvic{SOLVIC_LIBRARY_PATH};
};

TEST_F(StateAcrossRuns, FirstRunChangesTheUnit) {
  // The drop-in reads the file when it is first used, which is after this.
  std::remove(std::getenv("SOLVIC_VIRTUAL_STATE"));
  ASSERT_TRUE(SOLVIC_CALL(solvic, setInputPort, SOLVIC_INPORT{1}));
  const Edid edid = customEdid();
  ASSERT_TRUE(SOLVIC_CALL(solvic, writeCustomEdid, static_cast<unsigned char>(3), edid.data()));
  const char cec[] = {0x40, 0x04};
  ASSERT_TRUE(SOLVIC_CALL(solvic, setCecCommand, static_cast<unsigned char>(2), cec));
}

TEST_F(StateAcrossRuns, SecondRunSeesTheChange) {
  unsigned char status[SOLVIC_STATUS_SIZE] = {};
  ASSERT_TRUE(SOLVIC_CALL(solvic, getSolvicStatus, status));
  EXPECT_EQ(status[0], 1);
  Edid edid{};
  ASSERT_TRUE(SOLVIC_CALL(solvic, getEdidRx, true, edid.data()));
  EXPECT_EQ(edid, customEdid());
  LoadedLibrary dropIn(kDropInName);
  EXPECT_EQ(SOLVIC_CALL(dropIn, solvicVirtualInjectionCount), 1u);
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
