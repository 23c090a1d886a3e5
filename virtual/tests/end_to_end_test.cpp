// The shipped libsolvic.so, through its own dlopen binding of the bridge
// library, against the drop-in virtual unit: the loader path is the only
// thing that points it there.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "dropin/solvic_virtual_control.h"
#include "platform/siusbxp_abi.h"
#include "shipped_solvic.h"
#include "solvic.h"

namespace solvic::virtual_unit::testing {
namespace {

using ::testing::ElementsAreArray;
using Edid = std::array<unsigned char, SOLVIC_EDID_SIZE>;

// An info-frame packet with a correct checksum: type, version, length, sum.
std::vector<char> infoFrame(unsigned char type, unsigned char version,
                            std::vector<unsigned char> payload) {
  // The length counts the payload alone, without these four header bytes. The checksum place holds
  // 0 while the sum is taken.
  std::vector<unsigned char> packet{type, version, static_cast<unsigned char>(payload.size()), 0};
  packet.insert(packet.end(), payload.begin(), payload.end());
  unsigned sum = 0;
  for (unsigned char byte : packet) sum += byte;
  // Brings the sum of the whole packet to 0 modulo 256. For the type 0x81 packet used below the
  // bytes add up to 0x283, so the checksum is 0x100 - 0x83 = 0x7D and the total becomes 0x300. A
  // low byte of 0 gives 0x100, which the cast turns into 0.
  packet[3] = static_cast<unsigned char>(0x100 - (sum & 0xFF));
  return std::vector<char>(packet.begin(), packet.end());
}

bool checksumOk(const unsigned char* packet) {
  unsigned sum = 0;
  // The packet states its own length, to which the four header bytes are added: a length of 26
  // means 30 bytes are summed. The buffer must hold that many.
  for (unsigned i = 0; i < packet[2] + 4u; ++i) sum += packet[i];
  return sum % 256 == 0;
}

Edid patternEdid(unsigned char seed) {
  Edid edid{};
  // Because 3 and 256 have no common factor, 256 consecutive bytes are all different, so lost,
  // repeated or swapped chunks show up in a comparison. With seed 1 the bytes run 1, 4, 7 and so
  // on, and byte 85 wraps to 0.
  for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<unsigned char>(i * 3 + seed);
  return edid;
}

// Loads both libraries once for the whole suite. The library under test finds the drop-in by
// itself, while the fixture loads the same drop-in by name, so control calls made here act on the
// very unit that the library talks to. Every test starts and ends with a reset, because the unit's
// state lives as long as the loaded library.
class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    solvic_ = new LoadedLibrary(SOLVIC_LIBRARY_PATH);
    dropIn_ = new LoadedLibrary(kDropInName);
  }
  static void TearDownTestSuite() {
    delete solvic_;
    delete dropIn_;
  }
  void SetUp() override {
    ASSERT_TRUE(solvic_->loaded()) << dlerror();
    // A failed assertion here skips the test body, so no test goes on without the virtual unit.
    ASSERT_TRUE(dropIn_->loaded()) << "the drop-in is not on the loader path: " << dlerror();
    SOLVIC_CALL(*dropIn_, solvicVirtualReset);
  }
  void TearDown() override {
    // The library lets go of its connection before the unit is reset, so a failed test cannot
    // leave a held handle to the next one.
    SOLVIC_CALL(*solvic_, usbClose);
    SOLVIC_CALL(*dropIn_, solvicVirtualReset);
  }

  const LoadedLibrary& solvic() { return *solvic_; }
  const LoadedLibrary& unit() { return *dropIn_; }

 private:
  // Static, because googletest makes a new fixture object for each test while the libraries stay
  // loaded.
  static LoadedLibrary* solvic_;
  static LoadedLibrary* dropIn_;
};
LoadedLibrary* EndToEnd::solvic_ = nullptr;
LoadedLibrary* EndToEnd::dropIn_ = nullptr;

TEST_F(EndToEnd, EveryExportSucceedsAgainstTheVirtualUnit) {
  const LoadedLibrary& s = solvic();
  unsigned char buffer[SOLVIC_STATUS_SIZE];
  Edid edid = patternEdid(1);
  // The three packets need correct lengths and checksums of their own, which infoFrame supplies.
  const std::vector<char> hdr = infoFrame(0x87, 1, std::vector<unsigned char>(26, 0x10));
  const std::vector<char> avi = infoFrame(0x82, 2, {0x12, 0xA8, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<char> vsi = infoFrame(0x81, 1, {0xD8, 0x5D, 0xC4, 0x01, 0x02});
  const char cec[] = {0x40, 0x04};
  const auto on = SOLVIC_ON;
  const auto off = SOLVIC_OFF;

  struct Export {
    const char* name;
    bool result;
  };
  // Capturing starts before the calls and ends before the first expectation, so the test's own
  // failure messages do not get into the compared text.
  StdoutCapture out;
  // The elements of a braced list are evaluated from left to right, so the calls run in the order
  // written. After usbClose each call has to open the unit for itself, and the factory reset comes
  // last so that it cannot disturb the calls before it.
  const Export results[] = {
      {"usbOpen", SOLVIC_CALL(s, usbOpen)},
      {"checkSolvicUsb", SOLVIC_CALL(s, checkSolvicUsb)},
      {"usbClose", SOLVIC_CALL(s, usbClose)},
      {"setEdidMode", SOLVIC_CALL(s, setEdidMode, SOLVIC_EDIDMODECUSTOM{1})},
      {"setEdidAlgo", SOLVIC_CALL(s, setEdidAlgo, SOLVIC_EDIDALGO{2})},
      {"setEdidCustomTable", SOLVIC_CALL(s, setEdidCustomTable, 3, 7)},
      {"setEdidAudioFlags", SOLVIC_CALL(s, setEdidAudioFlags, SOLVIC_AUDIOFLAGS{5})},
      {"setEdidBt2020", SOLVIC_CALL(s, setEdidBt2020, on)},
      {"setEdidYuv", SOLVIC_CALL(s, setEdidYuv, on)},
      {"setEdid3d", SOLVIC_CALL(s, setEdid3d, off)},
      {"setEdidHdr", SOLVIC_CALL(s, setEdidHdr, SOLVIC_HDR10{1})},
      {"setEdidDolbyVision", SOLVIC_CALL(s, setEdidDolbyVision, on, off, on)},
      {"setInputPort", SOLVIC_CALL(s, setInputPort, SOLVIC_INPORT{1})},
      {"setAutoSwitch", SOLVIC_CALL(s, setAutoSwitch, off)},
      {"setAutoSwitchPrio", SOLVIC_CALL(s, setAutoSwitchPrio, on)},
      {"setHdcpLevel", SOLVIC_CALL(s, setHdcpLevel, SOLVIC_HDCP{2})},
      {"setHtpcMode", SOLVIC_CALL(s, setHtpcMode, on)},
      {"setHotPlug", SOLVIC_CALL(s, setHotPlug)},
      {"setScale", SOLVIC_CALL(s, setScale, SOLVIC_SCALE{3})},
      {"setAutoPreset4k30", SOLVIC_CALL(s, setAutoPreset4k30, SOLVIC_AUTOPRESET4K30_1)},
      {"setAutoPreset4k60", SOLVIC_CALL(s, setAutoPreset4k60, SOLVIC_AUTOPRESET4K60_2)},
      {"setAutoPreset4k60Hdr", SOLVIC_CALL(s, setAutoPreset4k60Hdr, SOLVIC_AUTOPRESET4K60HDR_4)},
      {"setAutoScaleNoUpscale", SOLVIC_CALL(s, setAutoScaleNoUpscale, on)},
      {"setHdrCustom", SOLVIC_CALL(s, setHdrCustom, on)},
      {"setHdrDisable", SOLVIC_CALL(s, setHdrDisable, off)},
      {"setAviCustom", SOLVIC_CALL(s, setAviCustom, on)},
      {"setAviDisable", SOLVIC_CALL(s, setAviDisable, off)},
      {"setVsiCustom", SOLVIC_CALL(s, setVsiCustom, on)},
      {"setVsiDisable", SOLVIC_CALL(s, setVsiDisable, off)},
      {"setLogoLed", SOLVIC_CALL(s, setLogoLed, off)},
      {"setOled", SOLVIC_CALL(s, setOled, on)},
      {"setOledReverse", SOLVIC_CALL(s, setOledReverse, on)},
      {"setOledRotate", SOLVIC_CALL(s, setOledRotate, off)},
      {"setOledFadeValue", SOLVIC_CALL(s, setOledFadeValue, static_cast<unsigned char>(200))},
      {"setOledMenuPage", SOLVIC_CALL(s, setOledMenuPage, static_cast<unsigned char>(3))},
      {"setCec", SOLVIC_CALL(s, setCec, on)},
      {"setCecLa", SOLVIC_CALL(s, setCecLa, SOLVIC_CECLA{4})},
      {"setBaudRate", SOLVIC_CALL(s, setBaudRate, SOLVIC_BAUDRATE{2})},
      {"setArcHbr", SOLVIC_CALL(s, setArcHbr, on)},
      {"getSolvicVersion", SOLVIC_CALL(s, getSolvicVersion, buffer)},
      {"getSolvicStatus", SOLVIC_CALL(s, getSolvicStatus, buffer)},
      {"getStatusRx0", SOLVIC_CALL(s, getStatusRx0, buffer)},
      {"getStatusRx1", SOLVIC_CALL(s, getStatusRx1, buffer)},
      {"getStatusRx0Audio", SOLVIC_CALL(s, getStatusRx0Audio, buffer)},
      {"getStatusRx1Audio", SOLVIC_CALL(s, getStatusRx1Audio, buffer)},
      {"getStatusTx0", SOLVIC_CALL(s, getStatusTx0, buffer)},
      {"getStatusTx1", SOLVIC_CALL(s, getStatusTx1, buffer)},
      {"getStatusTx0Sink", SOLVIC_CALL(s, getStatusTx0Sink, buffer)},
      {"getStatusTx1Sink", SOLVIC_CALL(s, getStatusTx1Sink, buffer)},
      {"getSpdInfoFrame", SOLVIC_CALL(s, getSpdInfoFrame, buffer)},
      {"getAviInfoFrame", SOLVIC_CALL(s, getAviInfoFrame, buffer)},
      {"getAudInfoFrame", SOLVIC_CALL(s, getAudInfoFrame, buffer)},
      {"getHdrInfoFrame", SOLVIC_CALL(s, getHdrInfoFrame, buffer)},
      {"getHvsInfoFrame", SOLVIC_CALL(s, getHvsInfoFrame, buffer)},
      {"getVsiInfoFrame", SOLVIC_CALL(s, getVsiInfoFrame, buffer)},
      {"writeCustomEdid",
       SOLVIC_CALL(s, writeCustomEdid, static_cast<unsigned char>(2), edid.data())},
      {"getEdidTx", SOLVIC_CALL(s, getEdidTx, true, edid.data())},
      {"getEdidRx", SOLVIC_CALL(s, getEdidRx, false, edid.data())},
      {"setPort0ScalePara",
       SOLVIC_CALL(s, setPort0ScalePara, SOLVIC_SCALEPORT{1}, SOLVIC_SCALEPORT_CS_3,
                   SOLVIC_SCALEPORT_DC_2, SOLVIC_SCALEPORT{2}, SOLVIC_SCALEPORT_CS_0,
                   SOLVIC_SCALEPORT_DC_0, SOLVIC_SCALEPORT{3}, SOLVIC_SCALEPORT_RESO_1,
                   SOLVIC_SCALEPORT_CS_8, SOLVIC_SCALEPORT_DC_4, SOLVIC_SCALEPORT{4},
                   SOLVIC_SCALEPORT_RESO_0, SOLVIC_SCALEPORT_CS_5, SOLVIC_SCALEPORT_DC_1)},
      {"setPort1ScalePara",
       SOLVIC_CALL(s, setPort1ScalePara, SOLVIC_SCALEPORT{1}, SOLVIC_SCALEPORT_RESO_1,
                   SOLVIC_SCALEPORT_CS_3, SOLVIC_SCALEPORT_DC_2, SOLVIC_SCALEPORT{2},
                   SOLVIC_SCALEPORT_RESO_0, SOLVIC_SCALEPORT_CS_8, SOLVIC_SCALEPORT_DC_4,
                   SOLVIC_SCALEPORT{3}, SOLVIC_SCALEPORT_CS_5, SOLVIC_SCALEPORT_DC_1,
                   SOLVIC_SCALEPORT{4}, SOLVIC_SCALEPORT_CS_6, SOLVIC_SCALEPORT_DC_3)},
      {"setOsdCustomText", SOLVIC_CALL(s, setOsdCustomText, 258, 772, "Hello", on)},
      {"setOsdParam",
       SOLVIC_CALL(s, setOsdParam, static_cast<unsigned char>(1), 258, 772,
                   static_cast<unsigned char>(4), static_cast<unsigned char>(5),
                   static_cast<unsigned char>(6), static_cast<unsigned char>(7),
                   static_cast<unsigned char>(8), static_cast<unsigned char>(9), 1, 300, 0, -1,
                   static_cast<unsigned char>(14), static_cast<unsigned char>(15))},
      {"setCecCommand", SOLVIC_CALL(s, setCecCommand, static_cast<unsigned char>(2), cec)},
      {"setHdrInfoFrame", SOLVIC_CALL(s, setHdrInfoFrame, hdr.data())},
      {"setAviInfoFrame", SOLVIC_CALL(s, setAviInfoFrame, avi.data())},
      {"setVsiInfoFrame", SOLVIC_CALL(s, setVsiInfoFrame, vsi.data())},
      {"setFactoryReset", SOLVIC_CALL(s, setFactoryReset, SOLVIC_RESETLEVEL{1})},
  };
  const std::string printed = out.take();
  EXPECT_EQ(std::size(results), 67u);  // every export of solvic.h
  // Results are judged only after all calls have run, so one failure does not hide the others, and
  // the name tells which export it was.
  for (const Export& e : results) EXPECT_TRUE(e.result) << e.name;
  // On success only the three info-frame setters print. Their texts follow each other without line
  // breaks, in the order of the calls.
  EXPECT_EQ(printed, "Infoframe values written...AVI values written...VSI values written...");
}

TEST_F(EndToEnd, ACustomEdidReadsBackEqual) {
  // The image goes out in 8-byte chunks and comes back in 16-byte blocks, so an equal result
  // checks the offsets in both directions. It has no EDID header, and is still stored as it is.
  const Edid written = patternEdid(0x40);
  ASSERT_TRUE(
      SOLVIC_CALL(solvic(), writeCustomEdid, static_cast<unsigned char>(3), written.data()));
  Edid read{};
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getEdidRx, true, read.data()));  // target 3 is 0xB8
  EXPECT_EQ(read, written);
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getEdidRx, false, read.data()));
  EXPECT_NE(read, written);  // the other receiver EDID is untouched
}

TEST_F(EndToEnd, SettingsShowInTheStatusBlocks) {
  const LoadedLibrary& s = solvic();
  ASSERT_TRUE(SOLVIC_CALL(s, setInputPort, SOLVIC_INPORT{1}));
  ASSERT_TRUE(SOLVIC_CALL(s, setScale, SOLVIC_SCALE{3}));
  ASSERT_TRUE(SOLVIC_CALL(s, setHdcpLevel, SOLVIC_HDCP{2}));
  ASSERT_TRUE(SOLVIC_CALL(s, setCec, SOLVIC_OFF));
  ASSERT_TRUE(SOLVIC_CALL(s, setArcHbr, SOLVIC_ON));
  unsigned char status[SOLVIC_STATUS_SIZE] = {};
  ASSERT_TRUE(SOLVIC_CALL(s, getSolvicStatus, status));
  // The library hands out the data without the two leading bytes of the raw answer, so the input
  // port is at index 0 here.
  EXPECT_EQ(status[0], 1);  // input port
  EXPECT_EQ(status[3], 3);  // scale
  EXPECT_EQ(status[4], 2);  // HDCP level
  EXPECT_EQ(status[5], 0);  // CEC
  EXPECT_EQ(status[7], 1);  // ARC HBR
  ASSERT_TRUE(SOLVIC_CALL(s, getStatusRx1, status));
  EXPECT_EQ(status[2], 1);  // Rx1 is the selected input
  // Asks the unit directly, past the library, to show that the scale setting is held as parameter
  // 0x1C.
  EXPECT_EQ(SOLVIC_CALL(unit(), solvicVirtualParameter, static_cast<uint8_t>(0x1C)), 3);
}

TEST_F(EndToEnd, AnInjectedInfoFrameIsReadBack) {
  // The payload rises from 0x20 to 0x39 without repeating a value, so a shifted or shortened copy
  // cannot compare equal.
  std::vector<unsigned char> payload(26);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<unsigned char>(0x20 + i);
  const std::vector<char> hdr = infoFrame(0x87, 1, payload);
  StdoutCapture out;
  ASSERT_TRUE(SOLVIC_CALL(solvic(), setHdrInfoFrame, hdr.data()));
  EXPECT_EQ(out.take(), "Infoframe values written...");
  unsigned char read[SOLVIC_INFOFRAME_SIZE] = {};
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getHdrInfoFrame, read));
  // Only the 30 bytes of the packet are compared, the four header bytes and the payload of 26;
  // what follows them in the buffer is left out. The cast lets the bytes compare as unsigned
  // values.
  EXPECT_THAT(std::vector<unsigned char>(read, read + hdr.size()),
              ElementsAreArray(reinterpret_cast<const unsigned char*>(hdr.data()), hdr.size()));
  EXPECT_TRUE(checksumOk(read));

  const char cec[] = {0x40, 0x04};
  ASSERT_TRUE(SOLVIC_CALL(solvic(), setCecCommand, static_cast<unsigned char>(2), cec));
  // The info-frame and the CEC message share one log, so the frame is entry 0 and the message
  // entry 1.
  ASSERT_EQ(SOLVIC_CALL(unit(), solvicVirtualInjectionCount), 2u);
  uint8_t command = 0;
  uint8_t logged[32] = {};
  // The return value is the length of the logged payload, here the two bytes of the CEC message,
  // while the command code comes back separately.
  EXPECT_EQ(SOLVIC_CALL(unit(), solvicVirtualInjection, 1u, &command, logged, 32u), 2u);
  EXPECT_EQ(command, 0xEA);
  EXPECT_EQ(logged[0], 0x40);
}

TEST_F(EndToEnd, EveryDeliveredInfoFrameHasACorrectChecksum) {
  const char* readers[] = {"getSpdInfoFrame", "getAviInfoFrame", "getAudInfoFrame",
                           "getHdrInfoFrame", "getHvsInfoFrame", "getVsiInfoFrame"};
  for (const char* name : readers) {
    unsigned char frame[SOLVIC_INFOFRAME_SIZE] = {};
    // All six readers have the same signature, so the type of one of them serves for a call by a
    // name chosen at run time.
    ASSERT_TRUE(solvic().call<decltype(::getSpdInfoFrame)>(name, frame)) << name;
    // An untouched buffer of zeros would pass the checksum test, since its length of 0 leaves four
    // zero bytes to sum. The first byte must therefore be checked as well.
    EXPECT_NE(frame[0], 0) << name;
    EXPECT_TRUE(checksumOk(frame)) << name;
  }
}

TEST_F(EndToEnd, AUnitHeldByAnotherProgramIsReportedBusy) {
  SiHandle otherGui = nullptr;
  // Opens the unit through the drop-in's bridge interface, as another program would. The stored
  // type is a function pointer, and removing the pointer gives the function type that call
  // expects.
  ASSERT_EQ(unit().call<std::remove_pointer_t<SiOpenFn>>("SI_Open", 0u, &otherGui), 0);
  StdoutCapture out;
  EXPECT_FALSE(SOLVIC_CALL(solvic(), setCec, SOLVIC_ON));
  EXPECT_FALSE(SOLVIC_CALL(solvic(), checkSolvicUsb));
  // Two calls failed but the message appears once: the setter prints it, and the check only
  // returns false.
  EXPECT_EQ(out.take(), "Cannot access SOLVIC - check USB connection - close other GUI\n");
  // Neither call got as far as sending a frame.
  EXPECT_EQ(SOLVIC_CALL(unit(), solvicVirtualRequestCount), 0u);
  unit().call<std::remove_pointer_t<SiCloseFn>>("SI_Close", otherGui);
  EXPECT_TRUE(SOLVIC_CALL(solvic(), setCec, SOLVIC_ON));
}

TEST_F(EndToEnd, AnUnplugInTheMiddleOfAnEdidReadFailsIt) {
  Edid expected{};
  // This undisturbed read supplies the reference, and it comes before the unplug is planned so
  // that its own requests are not counted.
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getEdidTx, false, expected.data()));
  // The selection and four blocks arrive; the unit is gone at the fifth block.
  SOLVIC_CALL(unit(), solvicVirtualUnplugAtRequest, 5u);
  Edid read;
  // The filler marks every byte that the failed read leaves alone.
  read.fill(0xAA);
  StdoutCapture out;
  EXPECT_FALSE(SOLVIC_CALL(solvic(), getEdidTx, false, read.data()));
  EXPECT_EQ(out.take(), "");
  // Four blocks of 16 bytes arrived, so the first 64 bytes are real data and the rest still holds
  // the filler. A caller may thus find a partly filled buffer after a failure.
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + 64, expected.begin()));
  EXPECT_TRUE(
      std::all_of(read.begin() + 64, read.end(), [](unsigned char b) { return b == 0xAA; }));
  // The failed read must still give up its connection, or the unit could not be opened again
  // later.
  EXPECT_EQ(SOLVIC_CALL(unit(), solvicVirtualOpenHandles), 0u);  // released
  EXPECT_FALSE(SOLVIC_CALL(solvic(), checkSolvicUsb));           // and gone

  SOLVIC_CALL(unit(), solvicVirtualPlug);
  // No explicit close or open is needed after plugging in, since each call makes its own
  // connection. The unit has kept its EDID.
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getEdidTx, false, read.data()));
  EXPECT_EQ(read, expected);
}

TEST_F(EndToEnd, AFailedEdidChunkStopsTheWrite) {
  // Request 5 is the sixth chunk (offset 40).
  ASSERT_EQ(
      SOLVIC_CALL(unit(), solvicVirtualFaultAnswer, 5u, uint32_t{SOLVIC_VIRTUAL_WRONG_ECHO}, 0u),
      1);
  // The pattern differs from the stored EDID, so the last comparison can tell whether any of it
  // took effect.
  const Edid written = patternEdid(9);
  StdoutCapture out;
  EXPECT_FALSE(
      SOLVIC_CALL(solvic(), writeCustomEdid, static_cast<unsigned char>(0), written.data()));
  // The text is compared letter for letter with what the library prints, spelling and line breaks
  // included.
  EXPECT_EQ(out.take(), "\nErrorr Writing EDID values.\n");
  EXPECT_EQ(SOLVIC_CALL(unit(), solvicVirtualRequestCount), 6u);  // no chunk or commit after it
  Edid read{};
  ASSERT_TRUE(SOLVIC_CALL(solvic(), getEdidTx, false, read.data()));
  // The chunks received before the failure were only staged. Without a commit the stored EDID of
  // the target stays in use.
  EXPECT_NE(read, written);
}

TEST_F(EndToEnd, TheUnitIsFoundBehindOtherBridgeDevices) {
  // The unit takes the place of "2025" in the list, index 2. It comes after "202", which is only
  // the start of its serial and must not be taken for it.
  ASSERT_EQ(SOLVIC_CALL(unit(), solvicVirtualArrangeDevices, "0001,202,2025"), 1);
  EXPECT_TRUE(SOLVIC_CALL(solvic(), checkSolvicUsb));
  // A list without the unit's serial leaves the unit unplugged, so both the check and the open
  // must fail, although two other bridges are present.
  ASSERT_EQ(SOLVIC_CALL(unit(), solvicVirtualArrangeDevices, "0001,202"), 1);
  EXPECT_FALSE(SOLVIC_CALL(solvic(), checkSolvicUsb));
  EXPECT_FALSE(SOLVIC_CALL(solvic(), usbOpen));
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
