// The unit's state as text: what one program leaves, the next one finds, and
// a damaged file changes nothing it cannot read.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "model/state_file.h"
#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

// A unit with something changed in every part of its state.
void changeEverything(UnitTest& test) {
  test.ask(setParameterFrame(0x19, 1));
  test.ask(setParameterFrame(0x36, 0xC8));
  EdidImage custom{};
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<std::uint8_t>(255 - i);
  for (std::size_t i = 0; i < 32; ++i)
    test.ask(edidChunkFrame(3, static_cast<std::uint8_t>(i * 8), custom.data() + i * 8));
  test.ask(edidCommitFrame(3));
  test.ask(taggedFrame(0xE5, "hdrif", {0x87, 0x01, 0x02, 0x00, 0x02, 0x00}));
  test.ask(taggedFrame(0xEA, "cecif", {0x40, 0x04}));
  test.ask(
      Bytes{0x10, 0x0F, 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't', ' ', 1, 1, 0xFF, 0xFF, 0, 7, 'A'});
  Bytes osd{0x10, 0x25, 0xEB, 'o', 's', 'd', 'p', 'a', 'r', 'a', 'm', ' '};
  osd.resize(40, 0x33);
  test.ask(osd);
  Bytes scaler{0x10, 0x17, 0xE7, 'p', 'a', 'r', 'a', 'm', ' ', '0'};
  scaler.resize(26, 0x21);
  test.ask(scaler);
  test.unit.state().firmwareVersion = "9.99 saved";
}

class StateFileTest : public UnitTest {};

TEST_F(StateFileTest, WhatIsSavedIsWhatIsLoaded) {
  changeEverything(*this);
  unit.unplug();
  const std::string text = saveState(unit);

  ManualClock otherClock;
  VirtualUnit other(otherClock);
  ASSERT_TRUE(loadState(text, other));
  const UnitState& a = unit.state();
  const UnitState& b = other.state();
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.edids, b.edids);
  EXPECT_EQ(a.injectedHdr, b.injectedHdr);
  ASSERT_EQ(b.injections.size(), 2u);
  EXPECT_EQ(b.injections[1].command, 0xEA);
  EXPECT_EQ(b.injections[1].payload, a.injections[1].payload);
  ASSERT_TRUE(b.osdText.has_value());
  EXPECT_EQ(b.osdText->text, "A");
  EXPECT_EQ(b.osdText->first, 0xFFFF);
  EXPECT_EQ(b.osdText->second, 7);
  EXPECT_EQ(b.osdParameters, a.osdParameters);
  EXPECT_EQ(b.scalerPorts, a.scalerPorts);
  EXPECT_EQ(b.firmwareVersion, "9.99 saved");
  EXPECT_FALSE(other.plugged());
  EXPECT_EQ(saveState(other), text);
}

TEST_F(StateFileTest, TextWithoutTheFirstLineIsNoState) {
  for (const char* text :
       {"", "plugged 0\n", "solvic-virtual-state 2\nplugged 0\n", "\x01\x02garbage"}) {
    EXPECT_FALSE(loadState(text, unit));
  }
  EXPECT_TRUE(unit.plugged());
  EXPECT_TRUE(loadState("solvic-virtual-state 1\r\nplugged 0\r\n", unit));  // written on Windows
  EXPECT_FALSE(unit.plugged());
}

TEST_F(StateFileTest, MalformedLinesAreSkippedAndTheRestIsTaken) {
  const std::string edidOf255(510, 'a');
  const std::string text =
      std::string("solvic-virtual-state 1\n") + "parameter 19\n" +  // missing value
      "parameter 31 01\n" +                                         // unknown id
      "parameter 1c 1g\n" +                                         // not hex
      "parameter 1c 0102\n" +                                       // too long
      "edid 04 " + std::string(512, '0') + "\n" +                   // no such slot
      "edid 00 " + edidOf255 + "\n" +                               // one byte short
      "infoframe e5 870109\n" +                                     // shorter than its length byte
      "infoframe ea 8701000000\n" +                                 // not an info-frame command
      "injection 99 0102\n" + "osd-text 1 2 3 41\n" +               // fields of the wrong width
      "osd-text 0000 0000 00 " + std::string(82, '4') + "\n" +      // 41 characters
      "scaler 2 " + std::string(32, '0') + "\n" + "firmware \n" + "unknown-key 1 2 3\n" + "\n" +
      "parameter 1c 03\n";
  ASSERT_TRUE(loadState(text, unit));
  const UnitState fresh;
  EXPECT_EQ(unit.state().parameter(0x1C), 3);
  EXPECT_EQ(unit.state().parameter(0x19), fresh.parameter(0x19));
  EXPECT_EQ(unit.state().parameter(0x31), 0);
  EXPECT_EQ(unit.state().edids, fresh.edids);
  EXPECT_FALSE(unit.state().injectedHdr.has_value());
  EXPECT_TRUE(unit.state().injections.empty());
  EXPECT_FALSE(unit.state().osdText.has_value());
  EXPECT_FALSE(unit.state().scalerPorts[0].has_value());
  EXPECT_EQ(unit.state().firmwareVersion, fresh.firmwareVersion);
}

TEST_F(StateFileTest, AFileRoundTripsAndAMissingFileIsNoState) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("solvic-state-test-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  changeEverything(*this);
  ASSERT_TRUE(writeStateFile(path.string(), unit));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  ManualClock otherClock;
  VirtualUnit other(otherClock);
  ASSERT_TRUE(readStateFile(path.string(), other));
  EXPECT_EQ(saveState(other), saveState(unit));
  std::filesystem::remove(path);
  EXPECT_FALSE(readStateFile(path.string(), other));
  EXPECT_FALSE(writeStateFile((path / "no-such-dir" / "state").string(), unit));
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
