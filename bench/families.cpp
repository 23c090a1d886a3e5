/*
 * Holds two tables of ready-made calls with fixed arguments. The first pairs a library export with
 * the DirectUnit call that does the same job, so that both sides can be run and compared; the
 * second lists exports one by one under their names. Every entry is a lambda without captures that
 * works on constants and the two file-level buffers, so it can be run repeatedly and in isolation.
 * families() and exports() hand the tables out as views.
 */
#include "families.h"

#include <cstring>

namespace bench {
namespace {

// Shared by all readers in both tables, so it holds only what the latest one stored.
// DirectUnit::readEdid() fills 256 bytes of it.
unsigned char gBuffer[SOLVIC_EDID_SIZE];
// Source for the EDID writes. Nothing here fills it, so it keeps the zeros of static storage and
// both sides of the comparison send the same data.
unsigned char gEdid[SOLVIC_EDID_SIZE];

// An HDR info-frame packet of the largest size: type, version, payload
// length 26, checksum, payload.
const char kHdrPacket[30] = {'\x87', 1,  26, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                             12,     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Built like the packet above: a 4-byte head whose third byte gives the payload length, 13, makes
// 17 bytes in all.
const char kAviPacket[17] = {'\x82', 2, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const char kCecMessage[4] = {0x40, 0x04, 0x00, 0x00};
constexpr const char* kOsdText = "Hello, world";
// All four bytes of the two numbers differ, so a swapped byte or a swapped argument would change
// the frame and its digest.
constexpr int kOsdFirst = 0x0102;
constexpr int kOsdSecond = 0x0304;

// Both calls of a row must describe the same request. Changing an argument on one side alone would
// make the two call sequences differ and the timings incomparable. The EDID rows, whose direct
// versions sleep between requests, carry a smaller number and a true flag at the end.
const Family kFamilies[] = {
    {"setting", [] { return setCec(SOLVIC_ON); },
     [](DirectUnit& d) { return d.setParameter(0x38, 1); }, 64, false},
    {"reader", [] { return getStatusRx0(gBuffer); },
     [](DirectUnit& d) { return d.readBlock(0x01, 64, gBuffer, SOLVIC_STATUS_SIZE); }, 64, false},
    {"tagged_write", [] { return setHdrInfoFrame(kHdrPacket); },
     [](DirectUnit& d) {
       // The count byte goes ahead of the packet as the head, so the frame is 3 + 5 + 1 + 30 = 39
       // bytes long.
       const std::uint8_t count = sizeof kHdrPacket;
       return d.tagged(0xE5, "hdrif", &count, 1, kHdrPacket, sizeof kHdrPacket,
                       "Infoframe values written...", "Error Writing Infoframe values.");
     },
     64, false},
    {"osd_text", [] { return setOsdCustomText(kOsdFirst, kOsdSecond, kOsdText, SOLVIC_ON); },
     [](DirectUnit& d) {
       // 12 for this text, without the terminator, which is not sent.
       const auto length = static_cast<std::uint8_t>(std::strlen(kOsdText));
       // The two numbers are written out high byte first, 0x0102 as 0x01, 0x02, and must be edited
       // together with kOsdFirst and kOsdSecond. With the 8-byte tag, whose trailing space counts,
       // the frame has 3 + 8 + 6 + 12 = 29 bytes.
       const std::uint8_t head[] = {length, 1, 0x01, 0x02, 0x03, 0x04};
       return d.tagged(0xEC, "osdtext ", head, sizeof head, kOsdText, length, "",
                       "Error Writing OSD custom text values");
     },
     64, false},
    {"cec_command", [] { return setCecCommand(sizeof kCecMessage, kCecMessage); },
     [](DirectUnit& d) {
       // Four message bytes make a frame of 3 + 5 + 1 + 4 = 13 bytes. The empty text that follows
       // keeps a success silent.
       const std::uint8_t count = sizeof kCecMessage;
       return d.tagged(0xEA, "cecif", &count, 1, kCecMessage, sizeof kCecMessage, "",
                       "Error Writing CEC values.");
     },
     64, false},
    {"edid_write", [] { return writeCustomEdid(0, gEdid); },
     [](DirectUnit& d) { return d.writeEdid(0, gEdid); }, 8, true},
    {"edid_read", [] { return getEdidTx(false, gBuffer); },
     [](DirectUnit& d) { return d.readEdid(0xB5, gBuffer); }, 8, true},
};

// These handlers do nothing, but they are real functions, so the rows that install or pass them
// exercise a non-null handler.
void ignoreMessage(void*, const char*, size_t) {}
void ignoreTrace(void*, SOLVIC_TRACE_DIRECTION, const uint8_t*, uint32_t, int32_t) {}
void ignoreDevice(void*, uint32_t, const char*, bool) {}

// Makes the row's label and its call from the same token, so they can't drift apart. The cast
// turns differing return types into the one bool that a row yields. Both flags are false; the two
// macros below each set one of them.
#define EXPORT(name, ...)                                                    \
  {                                                                          \
#name, [] { return static_cast<bool>(name(__VA_ARGS__)); }, false, false \
  }
// Sets the first flag, for the EDID transfers: their direct counterparts sleep 30 ms after each
// written block or 300 ms after a selection, so such a row takes far longer than the others.
#define PAUSING(name, ...)                                                  \
  {                                                                         \
#name, [] { return static_cast<bool>(name(__VA_ARGS__)); }, true, false \
  }
// Sets the second flag, for calls that concern the connection itself and take no arguments.
#define CONNECTION(name)                      \
  {                                           \
#name, [] { return name(); }, false, true \
  }

// usbOpen is followed directly by usbClose, so a run down the table doesn't keep the device held
// during the rows after them; keep the two in this order.
const Export kExports[] = {
    CONNECTION(usbOpen),
    CONNECTION(usbClose),
    CONNECTION(checkSolvicUsb),
    EXPORT(setEdidMode, SOLVIC_EDIDMODECUSTOM{1}),
    EXPORT(setEdidAlgo, SOLVIC_EDIDALGO{1}),
    EXPORT(setEdidCustomTable, 1, 2),
    EXPORT(setEdidAudioFlags, SOLVIC_AUDIOFLAGS{1}),
    EXPORT(setEdidBt2020, SOLVIC_ON),
    EXPORT(setEdidYuv, SOLVIC_ON),
    EXPORT(setEdid3d, SOLVIC_ON),
    EXPORT(setEdidHdr, SOLVIC_HDR10{1}),
    EXPORT(setEdidDolbyVision, SOLVIC_ON, SOLVIC_OFF, SOLVIC_ON),
    EXPORT(setInputPort, SOLVIC_INPORT{1}),
    EXPORT(setAutoSwitch, SOLVIC_ON),
    EXPORT(setAutoSwitchPrio, SOLVIC_ON),
    EXPORT(setHdcpLevel, SOLVIC_HDCP{2}),
    EXPORT(setHtpcMode, SOLVIC_ON),
    EXPORT(setHotPlug),
    EXPORT(setScale, SOLVIC_SCALE{1}),
    EXPORT(setAutoPreset4k30, SOLVIC_AUTOPRESET4K30_1),
    EXPORT(setAutoPreset4k60, SOLVIC_AUTOPRESET4K60_1),
    EXPORT(setAutoPreset4k60Hdr, SOLVIC_AUTOPRESET4K60HDR_1),
    EXPORT(setAutoScaleNoUpscale, SOLVIC_ON),
    EXPORT(setHdrCustom, SOLVIC_ON),
    EXPORT(setHdrDisable, SOLVIC_ON),
    EXPORT(setAviCustom, SOLVIC_ON),
    EXPORT(setAviDisable, SOLVIC_ON),
    EXPORT(setVsiCustom, SOLVIC_ON),
    EXPORT(setVsiDisable, SOLVIC_ON),
    EXPORT(setLogoLed, SOLVIC_ON),
    EXPORT(setOled, SOLVIC_ON),
    EXPORT(setOledReverse, SOLVIC_ON),
    EXPORT(setOledRotate, SOLVIC_ON),
    EXPORT(setOledFadeValue, 7),
    EXPORT(setOledMenuPage, 2),
    EXPORT(setCec, SOLVIC_ON),
    EXPORT(setCecLa, SOLVIC_CECLA{4}),
    EXPORT(setBaudRate, SOLVIC_BAUDRATE{1}),
    EXPORT(setArcHbr, SOLVIC_ON),
    EXPORT(setFactoryReset, SOLVIC_RESETLEVEL{1}),
    EXPORT(getSolvicVersion, gBuffer),
    EXPORT(getSolvicStatus, gBuffer),
    EXPORT(getStatusRx0, gBuffer),
    EXPORT(getStatusRx1, gBuffer),
    EXPORT(getStatusRx0Audio, gBuffer),
    EXPORT(getStatusRx1Audio, gBuffer),
    EXPORT(getStatusTx0, gBuffer),
    EXPORT(getStatusTx1, gBuffer),
    EXPORT(getStatusTx0Sink, gBuffer),
    EXPORT(getStatusTx1Sink, gBuffer),
    EXPORT(getSpdInfoFrame, gBuffer),
    EXPORT(getAviInfoFrame, gBuffer),
    EXPORT(getAudInfoFrame, gBuffer),
    EXPORT(getHdrInfoFrame, gBuffer),
    EXPORT(getHvsInfoFrame, gBuffer),
    EXPORT(getVsiInfoFrame, gBuffer),
    PAUSING(writeCustomEdid, 1, gEdid),
    PAUSING(getEdidTx, true, gBuffer),
    PAUSING(getEdidRx, true, gBuffer),
    EXPORT(setPort0ScalePara, SOLVIC_SCALEPORT{1}, SOLVIC_SCALEPORT_CS_1, SOLVIC_SCALEPORT_DC_1,
           SOLVIC_SCALEPORT{2}, SOLVIC_SCALEPORT_CS_2, SOLVIC_SCALEPORT_DC_2, SOLVIC_SCALEPORT{3},
           SOLVIC_SCALEPORT_RESO_1, SOLVIC_SCALEPORT_CS_3, SOLVIC_SCALEPORT_DC_3,
           SOLVIC_SCALEPORT{4}, SOLVIC_SCALEPORT_RESO_0, SOLVIC_SCALEPORT_CS_4,
           SOLVIC_SCALEPORT_DC_4),
    EXPORT(setPort1ScalePara, SOLVIC_SCALEPORT{1}, SOLVIC_SCALEPORT_RESO_1, SOLVIC_SCALEPORT_CS_1,
           SOLVIC_SCALEPORT_DC_1, SOLVIC_SCALEPORT{2}, SOLVIC_SCALEPORT_RESO_0,
           SOLVIC_SCALEPORT_CS_2, SOLVIC_SCALEPORT_DC_2, SOLVIC_SCALEPORT{3}, SOLVIC_SCALEPORT_CS_3,
           SOLVIC_SCALEPORT_DC_3, SOLVIC_SCALEPORT{4}, SOLVIC_SCALEPORT_CS_4,
           SOLVIC_SCALEPORT_DC_4),
    EXPORT(setOsdCustomText, kOsdFirst, kOsdSecond, kOsdText, SOLVIC_ON),
    EXPORT(setOsdParam, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
    EXPORT(setCecCommand, sizeof kCecMessage, kCecMessage),
    EXPORT(setHdrInfoFrame, kHdrPacket),
    EXPORT(setAviInfoFrame, kAviPacket),
    EXPORT(setVsiInfoFrame, kHdrPacket),
    // Host integration: true whatever they return, the count is what matters.
    {"solvicSetMessageHandler",
     [] {
       // The handler stays installed after this row has run, and the same goes for the trace
       // handler below. A caller that needs its own handlers must set them again afterwards.
       solvicSetMessageHandler(ignoreMessage, nullptr);
       return true;
     },
     false, false},
    {"solvicSetTraceHandler",
     [] {
       solvicSetTraceHandler(ignoreTrace, nullptr);
       return true;
     },
     false, false},
    {"solvicLastFailure", [] { return solvicLastFailure() == SOLVIC_FAILURE_NONE || true; }, false,
     false},
    {"solvicLastFailureText", [] { return solvicLastFailureText() != nullptr; }, false, false},
    {"solvicListDevices", [] { return solvicListDevices(ignoreDevice, nullptr); }, false, false},
    {"solvicLibraryVersion", [] { return solvicLibraryVersion() != nullptr; }, false, false},
    {"solvicSetAnswerWait", [] { return solvicSetAnswerWait(0); }, false, false},
};

#undef EXPORT
#undef PAUSING
#undef CONNECTION

}  // namespace

// The view covers a static array, so it stays valid for the whole run, and its size follows the
// table when rows are added.
std::span<const Family> families() { return kFamilies; }
std::span<const Export> exports() { return kExports; }

}  // namespace bench
