// The host-integration functions on the scripted bridge: why a call failed,
// where the messages go and when, the trace of the wire, the device list,
// calls from inside a handler, and the version.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The bytes not listed are zero. The cast is needed where char is signed: 0x87 does not fit it,
// and narrowing a constant inside braces does not compile.
const char kHdrPacket[31] = {static_cast<char>(0x87), 0x01, 0x1A};
const char kTwoByteCec[2] = {0x40, 0x04};

// ---- failures ----------------------------------------------------------

struct FailureCase {
  // One row of the failure table: `fault` prepares the platform, `call` then runs against it, and
  // `kind` and `text` are what the library must report afterwards. A row with SOLVIC_FAILURE_NONE
  // is one whose call has to succeed.
  const char* name;
  std::function<void(TestPlatform&)> fault;
  std::function<bool()> call;
  SOLVIC_FAILURE kind;
  const char* text;
};

// GoogleTest finds this by its name and argument types, and prints the row's name instead of the
// raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Binds the argument, so that the plain function fits std::function<bool()> and can stand in a
// row. Its request is 0xE0, which is why that number runs through the expected sentences.
bool setCecOff() { return setCec(SOLVIC_OFF); }

const std::vector<FailureCase>& failureCases() {
  // A static inside the function is built at the first call, so the table is ready whenever the
  // test suite asks for it, whatever the order in which globals are initialised. The texts are
  // compared whole: a change of wording in the library has to be made here too.
  static const std::vector<FailureCase> all = {
      {"Success", [](TestPlatform&) {}, setCecOff, SOLVIC_FAILURE_NONE, ""},
      {"NullBuffer", [](TestPlatform&) {}, [] { return getSolvicStatus(nullptr); },
       SOLVIC_FAILURE_ARGUMENT, "A null pointer was passed for the buffer, so nothing was sent."},
      {"RefusedValue", [](TestPlatform&) {}, [] { return setHdcpLevel(SOLVIC_HDCP_REFUSED); },
       SOLVIC_FAILURE_ARGUMENT,
       "The value 1 is not one that setting 0x1E takes, so nothing was sent."},
      {"PresetBeyondTheTable", [](TestPlatform&) {},
       [] { return setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(-2)); },
       SOLVIC_FAILURE_ARGUMENT,
       "The value -2 is not one that setting 0x2E takes, so nothing was sent."},
      {"InjectionLength", [](TestPlatform&) {}, [] { return setCecCommand(17, kTwoByteCec); },
       SOLVIC_FAILURE_ARGUMENT,
       "A length of 17 bytes is outside what the unit takes (2 to 16), so nothing was sent."},
      {"EmptyOsdText", [](TestPlatform&) {}, [] { return setOsdCustomText(0, 0, "", SOLVIC_ON); },
       SOLVIC_FAILURE_ARGUMENT, "The OSD text is empty, so nothing was sent."},
      {"ScalerValue", [](TestPlatform&) {},
       [] {
         // The value 9 is cast into the colour space argument, while the others are
         // value-initialised. The scaler() helper below passes nothing but such zero values and
         // gets as far as the unit, so the 9 alone causes this refusal.
         return setPort0ScalePara({}, static_cast<SOLVIC_SCALEPORT_CS>(9), {}, {}, {}, {}, {}, {},
                                  {}, {}, {}, {}, {}, {});
       },
       SOLVIC_FAILURE_ARGUMENT,
       "A resolution, colour space or colour depth value has no code the unit knows, so nothing "
       "was sent."},
      {"NoUnit", [](TestPlatform& p) { p.bridge.devices = {Device{"ABC"}}; }, setCecOff,
       SOLVIC_FAILURE_NO_UNIT,
       "None of the 1 attached bridge device has the unit's serial number 2025."},
      {"NoDevices", [](TestPlatform& p) { p.bridge.devices.clear(); }, setCecOff,
       SOLVIC_FAILURE_NO_UNIT,
       "No bridge device is attached, so the unit (serial number 2025) cannot be found."},
      {"CountFails", [](TestPlatform& p) { p.bridge.countStatus = 0x21; }, setCecOff,
       SOLVIC_FAILURE_NO_UNIT,
       "The bridge could not count its attached devices (bridge status 0x21), so the unit cannot "
       "be found."},
      {"OpenFails", [](TestPlatform& p) { p.bridge.devices[0].openFails = true; }, setCecOff,
       SOLVIC_FAILURE_OPEN,
       "The unit was found as bridge device 0 but could not be opened (bridge status 0x04); "
       "another program may be holding it."},
      {"WriteFails", [](TestPlatform& p) { p.bridge.failNext(Op::Write, 1, 0x05); }, setCecOff,
       SOLVIC_FAILURE_WRITE, "The bridge could not write request 0xE0 (bridge status 0x05)."},
      // A status is a byte in hex, anything else in decimal with its sign.
      {"WriteFailsWithTheLargestByte",
       [](TestPlatform& p) { p.bridge.failNext(Op::Write, 1, 0xFF); }, setCecOff,
       SOLVIC_FAILURE_WRITE, "The bridge could not write request 0xE0 (bridge status 0xFF)."},
      {"WriteFailsBeyondAByte", [](TestPlatform& p) { p.bridge.failNext(Op::Write, 1, 0x100); },
       setCecOff, SOLVIC_FAILURE_WRITE,
       "The bridge could not write request 0xE0 (bridge status 256)."},
      {"WriteFailsBelowZero", [](TestPlatform& p) { p.bridge.failNext(Op::Write, 1, -1); },
       setCecOff, SOLVIC_FAILURE_WRITE,
       "The bridge could not write request 0xE0 (bridge status -1)."},
      {"WriteFailsWithTheLeastStatus",
       [](TestPlatform& p) { p.bridge.failNext(Op::Write, 1, INT32_MIN); }, setCecOff,
       SOLVIC_FAILURE_WRITE,
       "The bridge could not write request 0xE0 (bridge status -2147483648)."},
      {"NoAnswer", [](TestPlatform& p) { p.bridge.queue(Answer::none()); }, setCecOff,
       SOLVIC_FAILURE_NO_ANSWER, "The unit did not answer request 0xE0 within 4000 ms."},
      {"ShortAnswer", [](TestPlatform& p) { p.bridge.queue(Bytes{0xE0}); }, setCecOff,
       SOLVIC_FAILURE_SHORT_ANSWER,
       "The answer to request 0xE0 was 1 byte long where 2 were needed."},
      {"ShortBlock", [](TestPlatform& p) { p.bridge.queue(Answer::echo(0xE1, 20)); },
       [] {
         // Left without initial values because the call fails before anyone reads it: the scripted
         // answer has 20 bytes and the text asks for 64.
         unsigned char status[SOLVIC_STATUS_SIZE];
         return getSolvicStatus(status);
       },
       SOLVIC_FAILURE_SHORT_ANSWER,
       "The answer to request 0xE1 was 20 bytes long where 64 were needed."},
      {"WrongEcho",
       [](TestPlatform& p) {
         // An answer is taken as an acknowledgement by its first byte, which must repeat the
         // request's code. This one has the needed length of 2, so the wrong echo is the one thing
         // left to report.
         p.bridge.queue(Bytes{0xFF, 0x01});
       },
       setCecOff, SOLVIC_FAILURE_REFUSED,
       "The unit refused request 0xE0: its answer began with 0xFF instead of 0xE0."},
      {"TaggedWriteRefused",
       [](TestPlatform& p) {
         // 0xE4 is one off the request's 0xE5: a near miss in the echo counts as a refusal just as
         // 0xFF does.
         p.bridge.queue(Bytes{0xE4, 0x00});
       },
       [] { return setHdrInfoFrame(kHdrPacket); }, SOLVIC_FAILURE_REFUSED,
       "The unit refused request 0xE5: its answer began with 0xE4 instead of 0xE5."},
      {"QueueQueryFails", [](TestPlatform& p) { p.bridge.failNext(Op::CheckRxQueue, 1, 0x13); },
       setCecOff, SOLVIC_FAILURE_READ,
       "The bridge's receive-queue query failed while waiting for the answer to request 0xE0 "
       "(bridge status 0x13)."},
      {"ReadFails",
       [](TestPlatform& p) {
         // The echo is right and would pass by itself; the failure comes from the status of the
         // read. The row therefore shows that the read's status is looked at before the answer's
         // content.
         Answer answer = Answer::echo(0xE0);
         answer.readStatus = 0x0C;
         p.bridge.queue(answer);
       },
       setCecOff, SOLVIC_FAILURE_READ,
       "The bridge could not read the answer to request 0xE0 (bridge status 0x0C)."},
      {"EdidChunkUnanswered",
       [](TestPlatform& p) {
         // Chunks 0 to 2 are acknowledged and the fourth gets no answer, so the call has to stop
         // in the middle of the transfer and report the request of the chunk, 0xB0.
         for (int chunk = 0; chunk < 3; ++chunk) p.bridge.queue(Answer::echo(0xB0));
         p.bridge.queue(Answer::none());
       },
       [] {
         static const unsigned char edid[SOLVIC_EDID_SIZE] = {};
         return writeCustomEdid(0, edid);
       },
       SOLVIC_FAILURE_NO_ANSWER, "The unit did not answer request 0xB0 within 4000 ms."},
  };
  return all;
}

class FailureTest : public LinkTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one row: the fault first, then the call, whose return value must be true for
// SOLVIC_FAILURE_NONE and false for the other kinds. After that a plain setting has to succeed and
// wipe the record, so a stale failure cannot be mistaken for a new one.
TEST_P(FailureTest, EachFaultGivesItsKindAndSentence) {
  const FailureCase& c = GetParam();
  c.fault(unit);
  EXPECT_EQ(c.call(), c.kind == SOLVIC_FAILURE_NONE);
  EXPECT_EQ(solvicLastFailure(), c.kind);
  EXPECT_STREQ(solvicLastFailureText(), c.text);
  // Reading the failure changes it not.
  EXPECT_EQ(solvicLastFailure(), c.kind);

  // The next call that succeeds clears it.
  bridge().resetScript();
  // Some rows empty the device list, replace it or mark its device as failing to open. A fresh
  // device with the serial number that the unit is found by undoes all three.
  bridge().devices = {Device{"2025"}};
  EXPECT_TRUE(setCecOff());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE);
  EXPECT_STREQ(solvicLastFailureText(), "");
}

// The row's name becomes the end of the test's name, so it may hold letters, digits and
// underscores alone and must not occur twice in the table.
INSTANTIATE_TEST_SUITE_P(Kinds, FailureTest, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A platform whose bridge library could not be loaded says why, and the
// failure is the library's, not the unit's.
TEST_F(LinkTest, MissingBridgeLibraryGivesTheLoadersReason) {
  // A copy of the fixture's platform with one entry replaced. The lambda has no captures, so it
  // converts to the plain function pointer that the table holds.
  link::Platform platform = unit.platform();
  platform.library.notLoadedReason = [](void*) -> const char* {
    return "libSiUSBXp.so: cannot open shared object file: No such file or directory";
  };
  link::processLink().usePlatform(platform);
  // Makes counting the devices fail. With the status 0x21, the CountFails row expects
  // SOLVIC_FAILURE_NO_UNIT from a failed count; here the loader's reason must win and give the
  // library's own kind.
  bridge().countStatus = -1;

  EXPECT_FALSE(usbOpen());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_STREQ(solvicLastFailureText(),
               "The bridge library could not be loaded: libSiUSBXp.so: cannot open shared object "
               "file: No such file or directory.");
  // The device list counts devices as well, but by another entry point, so it is checked
  // separately for the same kind of failure.
  EXPECT_FALSE(solvicListDevices([](void*, std::uint32_t, const char*, bool) {}, nullptr));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);

  // A platform without a library to choose refuses a choice, and says so.
  const link::Platform builtIn = unit.platform();
  link::processLink().usePlatform(builtIn);
  EXPECT_FALSE(solvicUseBridgeLibrary("/opt/bridge/libSiUSBXp.so"));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
}

// In held-open mode an unplugged unit shows only as failing requests: the
// text tells how to recover, and the recovery works.
TEST_F(LinkTest, HeldConnectionAfterAnUnplugSaysHowToRecover) {
  // usbOpen() makes the connection a held one, and the setting that follows shows that it works
  // before the fault is put in. The same write fault without a held connection gives the
  // WriteFails row's sentence, which has no advice on recovery.
  ASSERT_TRUE(usbOpen());
  ASSERT_TRUE(setCecOff());
  const BridgeHandle held = record().deviceHandle;

  bridge().failNext(Op::Write, 1, 0x05);  // the handle died with the unplug
  EXPECT_FALSE(setCecOff());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_WRITE);
  EXPECT_STREQ(solvicLastFailureText(),
               "The bridge could not write request 0xE0 (bridge status 0x05); the connection is "
               "held open, so if the unit was unplugged call usbClose() and then usbOpen().");
  // An unplugged unit can also show as silence rather than as a failed write, so the advice has to
  // be in that sentence too.
  bridge().queue(Answer::none());
  EXPECT_FALSE(setCecOff());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_ANSWER);
  EXPECT_THAT(solvicLastFailureText(), HasSubstr("call usbClose() and then usbOpen()"));

  // usbOpen() alone keeps the dead handle; closing first opens a new one.
  EXPECT_TRUE(usbOpen());
  // The handle is unchanged although usbOpen() returned true: on a held connection its success
  // says nothing about whether the handle still works. That is why the advice names usbClose()
  // first.
  EXPECT_EQ(record().deviceHandle, held);
  EXPECT_TRUE(usbClose());
  EXPECT_TRUE(usbOpen());
  EXPECT_TRUE(setCecOff());
  EXPECT_NE(record().deviceHandle, held);
  usbClose();
}

TEST_F(LinkTest, FailureIsKeptPerThread) {
  // Both threads fail with SOLVIC_FAILURE_ARGUMENT but for different reasons, a null buffer here
  // and a length of 17 there. The kinds could not show a mix-up, so the texts are compared as
  // well.
  EXPECT_FALSE(getSolvicStatus(nullptr));
  SOLVIC_FAILURE seenElsewhere = SOLVIC_FAILURE_MAX_ENUM;
  std::string textElsewhere = "unset";
  std::string ownTextElsewhere;
  // Joined in the same statement: the locals captured by reference are written by the new thread
  // and read after its end, so they need no lock.
  std::thread([&] {
    seenElsewhere = solvicLastFailure();
    textElsewhere = solvicLastFailureText();
    // A failure of its own, while this thread's still stands.
    EXPECT_FALSE(setCecCommand(17, kTwoByteCec));
    ownTextElsewhere = solvicLastFailureText();
  }).join();
  // A new thread starts with no failure and an empty text, even though the thread that started it
  // has one on record.
  EXPECT_EQ(seenElsewhere, SOLVIC_FAILURE_NONE);
  EXPECT_EQ(textElsewhere, "");
  EXPECT_EQ(ownTextElsewhere,
            "A length of 17 bytes is outside what the unit takes (2 to 16), so nothing was sent.");
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  EXPECT_STREQ(solvicLastFailureText(),
               "A null pointer was passed for the buffer, so nothing was sent.");
}

// ---- messages ----------------------------------------------------------

// Everything the handlers saw, in order: messages as "message: <bytes>",
// trace records as "sent", "received", "opened" or "closed".
struct Recorder {
  // Messages and trace records go into one list, because their order relative to each other is
  // what the tests look at.
  std::vector<std::string> events;
  // The texts joined without a separator: a message delivered twice shows here as a doubled text.
  std::string messages;
  // Starts at a value that the tests expect from no call, so a handler that was never reached does
  // not pass for one that saw SOLVIC_FAILURE_NONE.
  SOLVIC_FAILURE failureAtMessage = SOLVIC_FAILURE_MAX_ENUM;

  static void onMessage(void* self, const char* text, std::size_t length) {
    auto* r = static_cast<Recorder*>(self);
    // Asking for the last failure is allowed inside a handler and records nothing itself, unlike
    // the calls that are refused there. It has to be read now: after the call it would no longer
    // show what was on record when the message came.
    r->failureAtMessage = solvicLastFailure();
    r->messages.append(text, length);
    r->events.push_back("message: " + std::string(text, length));
  }
  static void onTrace(void* self, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t*,
                      std::uint32_t, std::int32_t) {
    // The direction's number is the index, so the names must follow the order of the enumeration:
    // sent 0, received 1, opened 2, closed 3. A new direction needs a name here, or the lookup
    // runs past the array.
    static const char* const kNames[] = {"sent", "received", "opened", "closed"};
    static_cast<Recorder*>(self)->events.push_back(kNames[direction]);
  }
  // The events with the sent and received records left out.
  std::vector<std::string> opensClosesAndMessages() const {
    std::vector<std::string> kept;
    for (const std::string& e : events)
      if (e != "sent" && e != "received") kept.push_back(e);
    return kept;
  }
};

// Sends both kinds of event to one recorder. The base fixture is set up before the handlers are
// installed and taken down after they are removed.
class MessageTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    solvicSetMessageHandler(Recorder::onMessage, &recorder);
    solvicSetTraceHandler(Recorder::onTrace, &recorder);
  }
  void TearDown() override {
    // The library holds a pointer to `recorder`, which dies with the fixture. A message or trace
    // record that came later would be written into a destroyed object, so both handlers go first.
    solvicSetMessageHandler(nullptr, nullptr);
    solvicSetTraceHandler(nullptr, nullptr);
    LinkTest::TearDown();
  }
  Recorder recorder;
};

// One row of the message table. The outcome of the call is not stored, since some messages report
// a success; `message` is the exact text, line breaks included.
struct MessageCase {
  const char* name;
  std::function<void(ScriptedBridge&)> fault;
  std::function<bool()> call;
  const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// For the rows that need no scripted answer: either the arguments are refused before anything is
// opened, or the bridge's default acknowledgement is what the row wants.
void nothing(ScriptedBridge&) {}
void refuseNext(ScriptedBridge& b) { b.queue(Bytes{0xFF, 0x00}); }
// The unit answers `good` requests, then refuses the next one.
std::function<void(ScriptedBridge&)> refuseAfter(int good, std::uint8_t code) {
  // The function returned runs after refuseAfter() has ended, so it captures copies.
  // refuseAfter(5, 0xB0) accepts five EDID chunks and refuses the sixth; refuseAfter(32, 0xB0)
  // accepts all the chunks and refuses the 33rd exchange, the commit.
  return [good, code](ScriptedBridge& b) {
    for (int i = 0; i < good; ++i) b.queue(Answer::echo(code));
    b.queue(Bytes{0xFF, 0x00});
  };
}

// At namespace scope, so that lambdas without captures can name it. Readers fill it and the EDID
// rows send it; its content does not matter to the message rows, which compare texts.
unsigned char gReadBuffer[SOLVIC_EDID_SIZE];
const char kAviPacket[17] = {static_cast<char>(0x82), 0x02, 0x0D};
const char kVsiPacket[31] = {static_cast<char>(0x81), 0x01, 0x1B};
// The third byte is an InfoFrame's length, here 0xF0 or 240, beyond the limits of 31 and 17 bytes
// alike, so one packet serves all three setters. The array has four bytes: the refusal has to come
// from the header, without reading the rest.
const char kLongPacket[4] = {static_cast<char>(0x87), 0x01, static_cast<char>(0xF0)};
bool scaler() { return setPort1ScalePara({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}); }

// Every fixed message of the library, with a call that prints it.
const std::vector<MessageCase>& messageCases() {
  // The strings are expected byte for byte. Some have a line break in front, behind or not at all,
  // so they are not to be tidied here unless the library's output changes with them.
  static const std::vector<MessageCase> all = {
      {"CannotAccess", [](ScriptedBridge& b) { b.devices[0].openFails = true; }, setCecOff,
       "Cannot access SOLVIC - check USB connection - close other GUI\n"},
      {"SettingNotAcknowledged", refuseNext, setCecOff, "Error Writing values\n"},
      {"ReaderNotAnswered", refuseNext, [] { return getStatusRx0(gReadBuffer); },
       "Error Reading values\n"},
      {"EdidChunkNotAcknowledged", refuseAfter(5, 0xB0),
       [] { return writeCustomEdid(1, gReadBuffer); }, "\nErrorr Writing EDID values.\n"},
      {"EdidCommitNotAcknowledged", refuseAfter(32, 0xB0),
       [] { return writeCustomEdid(1, gReadBuffer); }, "\nError Populating EDID values.\n"},
      {"EdidTxSelectionNotAcknowledged", refuseNext, [] { return getEdidTx(true, gReadBuffer); },
       "Error Writing values\n"},
      {"EdidRxSelectionNotAcknowledged", refuseNext, [] { return getEdidRx(false, gReadBuffer); },
       "Error reading values"},
      {"ScalerNotAcknowledged", refuseNext, scaler, "Error Writing values"},
      {"OsdTextTooLong", nothing,
       [] { return setOsdCustomText(0, 0, "0123456789012345678901234567890123456", SOLVIC_ON); },
       "OSD text: too many characters, max is 40"},
      {"OsdNoText", nothing, [] { return setOsdCustomText(0, 0, nullptr, SOLVIC_ON); },
       "OSD text: no text is entered"},
      {"OsdTextNotAcknowledged", refuseNext, [] { return setOsdCustomText(0, 0, "Hi", SOLVIC_ON); },
       "Error Writing OSD custom text values"},
      {"OsdParamNotAcknowledged", refuseNext,
       [] { return setOsdParam(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); },
       "Error Writing OSD values"},
      {"CecLength", nothing, [] { return setCecCommand(1, kTwoByteCec); },
       "Error: min 2, max 16 values"},
      {"CecNotAcknowledged", refuseNext, [] { return setCecCommand(2, kTwoByteCec); },
       "Error Writing CEC values."},
      {"HdrLength", nothing, [] { return setHdrInfoFrame(kLongPacket); },
       "Error: min 4, max 31 bytes"},
      {"HdrWritten", nothing, [] { return setHdrInfoFrame(kHdrPacket); },
       "Infoframe values written..."},
      {"HdrNotAcknowledged", refuseNext, [] { return setHdrInfoFrame(kHdrPacket); },
       "Error Writing Infoframe values."},
      {"AviLength", nothing, [] { return setAviInfoFrame(kLongPacket); },
       "Error: min 4, max 17 bytes"},
      {"AviWritten", nothing, [] { return setAviInfoFrame(kAviPacket); }, "AVI values written..."},
      {"AviNotAcknowledged", refuseNext, [] { return setAviInfoFrame(kAviPacket); },
       "Error Writing AVI command."},
      {"VsiLength", nothing, [] { return setVsiInfoFrame(kLongPacket); },
       "Error: min 4, max 31 bytes"},
      {"VsiWritten", nothing, [] { return setVsiInfoFrame(kVsiPacket); }, "VSI values written..."},
      {"VsiNotAcknowledged", refuseNext, [] { return setVsiInfoFrame(kVsiPacket); },
       "Error Writing VSI command."},
  };
  return all;
}

class EveryMessageTest : public MessageTest, public ::testing::WithParamInterface<MessageCase> {};

// The message reaches the handler byte for byte, once, and the platform's
// output sees nothing; a message of an operation that had the connection
// open comes before the close.
TEST_P(EveryMessageTest, GoesToTheHandlerBeforeTheClose) {
  // The fault is scripted on the bridge that the fixture provides, before the call. The test then
  // checks the text, the silence of the platform's output, the failure on record and the order of
  // events.
  const MessageCase& c = GetParam();
  c.fault(bridge());
  const bool succeeded = c.call();
  EXPECT_EQ(recorder.messages, c.message);
  EXPECT_EQ(printed(), "");
  // The failure that the message reports is already recorded when it comes.
  EXPECT_EQ(recorder.failureAtMessage, succeeded ? SOLVIC_FAILURE_NONE : solvicLastFailure());

  // The events that occurred choose the expected shape. A refused answer gives opened, message,
  // closed; a failed open is traced as opened but has nothing to close; a bad argument gives the
  // message alone. ElementsAre demands the whole list, so an extra event fails the test.
  const std::vector<std::string> order = recorder.opensClosesAndMessages();
  const std::string message = std::string("message: ") + c.message;
  if (std::find(order.begin(), order.end(), "closed") != order.end()) {
    EXPECT_THAT(order, ElementsAre("opened", message, "closed"));
  } else if (std::find(order.begin(), order.end(), "opened") != order.end()) {
    EXPECT_THAT(order, ElementsAre("opened", message));  // the failed open
  } else {
    EXPECT_THAT(order, ElementsAre(message));  // refused before opening
  }
}

INSTANTIATE_TEST_SUITE_P(All, EveryMessageTest, ::testing::ValuesIn(messageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, NullHandlerGoesBackToTheOutput) {
  // MessageTest has already installed the recorder, so this takes away a handler in use. The text
  // must then appear in the platform's output, and the recorder must stay empty.
  solvicSetMessageHandler(nullptr, nullptr);
  refuseNext(bridge());
  EXPECT_FALSE(setCecOff());
  EXPECT_EQ(printed(), "Error Writing values\n");
  EXPECT_EQ(recorder.messages, "");
}

// ---- trace -------------------------------------------------------------

struct TraceRecord {
  // One call of the trace handler, kept by value. The defaulted comparison covers direction, bytes
  // and status, so an expected record has to name all three.
  SOLVIC_TRACE_DIRECTION direction;
  Bytes bytes;
  std::int32_t status;
  bool operator==(const TraceRecord&) const = default;
};
void PrintTo(const TraceRecord& r, std::ostream* os) {
  *os << r.direction << " [";
  // The bytes are widened to int because an 8-bit integer would be streamed as a character.
  // std::hex stays in force on the stream, so std::dec is put back before the status, which would
  // otherwise print in hexadecimal.
  for (auto b : r.bytes) *os << ' ' << std::hex << int{b};
  *os << " ] " << std::dec << r.status;
}

class TraceTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    solvicSetTraceHandler(
        [](void* self, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t* bytes,
           std::uint32_t length, std::int32_t status) {
          auto& records = *static_cast<std::vector<TraceRecord>*>(self);
          // For opened and closed the pointer is null and the length 0. Adding 0 to a null pointer
          // is allowed in C++, and the range is empty, which matches the {} in the expected
          // records.
          records.push_back({direction, Bytes(bytes, bytes + length), status});
          if (direction == SOLVIC_TRACE_OPENED || direction == SOLVIC_TRACE_CLOSED) {
            EXPECT_EQ(bytes, nullptr);
          }
        },
        &records);
  }
  void TearDown() override {
    // The handler writes into `records`, a member of this fixture, so it must be gone before the
    // fixture is.
    solvicSetTraceHandler(nullptr, nullptr);
    LinkTest::TearDown();
  }
  std::vector<TraceRecord> records;
};

TEST_F(TraceTest, SettingIsTracedInOrder) {
  // The simplest exchange, in full: the connection is opened for this one call, one frame goes
  // out, the acknowledgement comes back, and the connection closes. The answer begins with 0xE0,
  // the third byte of the frame sent.
  ASSERT_TRUE(setCec(SOLVIC_OFF));
  EXPECT_THAT(records,
              ElementsAre(TraceRecord{SOLVIC_TRACE_OPENED, {}, 0},
                          TraceRecord{SOLVIC_TRACE_SENT, {0x10, 0x04, 0xE0, 0x38, 0x00}, 0},
                          TraceRecord{SOLVIC_TRACE_RECEIVED, {0xE0, 0x00}, 0},
                          TraceRecord{SOLVIC_TRACE_CLOSED, {}, 0}));
}

TEST_F(TraceTest, ReaderIsTracedWithTheBytesDelivered) {
  // 27 is the 0x1B in the second byte of the frame expected below. The first byte has to be the
  // echo 0xE0 for the answer to be accepted; the filler 0x42 shows that the trace carries the
  // whole answer and not just its head.
  Bytes answer(27, 0x42);
  answer[0] = 0xE0;
  bridge().queue(answer);
  ASSERT_TRUE(getSolvicVersion(gReadBuffer));
  EXPECT_THAT(records, ElementsAre(TraceRecord{SOLVIC_TRACE_OPENED, {}, 0},
                                   TraceRecord{SOLVIC_TRACE_SENT, {0x11, 0x1B, 0xE0, 0x00}, 0},
                                   TraceRecord{SOLVIC_TRACE_RECEIVED, answer, 0},
                                   TraceRecord{SOLVIC_TRACE_CLOSED, {}, 0}));
}

TEST_F(TraceTest, EdidWriteIsTracedOverOneConnection) {
  unsigned char edid[SOLVIC_EDID_SIZE];
  // Each byte holds its own offset, so a chunk that is sent twice, left out or taken from the
  // wrong place differs from the frame expected for it.
  for (std::size_t i = 0; i < sizeof edid; ++i) edid[i] = static_cast<unsigned char>(i);
  ASSERT_TRUE(writeCustomEdid(2, edid));

  // 33 exchanges, 32 chunks and the commit, with a sent and a received record each, between one
  // opened and one closed: 2 + 66 = 68 records. A connection per chunk would give many more.
  ASSERT_EQ(records.size(), 2u + 2 * 33);
  EXPECT_EQ(records.front(), (TraceRecord{SOLVIC_TRACE_OPENED, {}, 0}));
  EXPECT_EQ(records.back(), (TraceRecord{SOLVIC_TRACE_CLOSED, {}, 0}));
  for (std::size_t chunk = 0; chunk < 32; ++chunk) {
    // Record 0 is the open, so chunk n is sent in record 1 + 2n and answered in record 2 + 2n. The
    // last chunk, 31, has records 63 and 64, and its offset 31 × 8 = 248 still fits the single
    // byte of the frame.
    const TraceRecord& sent = records[1 + 2 * chunk];
    Bytes frame{0x10, 0x08, 0xB0, 0x02, static_cast<std::uint8_t>(chunk * 8)};
    for (std::size_t i = 0; i < 8; ++i) frame.push_back(edid[chunk * 8 + i]);
    EXPECT_EQ(sent, (TraceRecord{SOLVIC_TRACE_SENT, frame, 0})) << "chunk " << chunk;
    EXPECT_EQ(records[2 + 2 * chunk], (TraceRecord{SOLVIC_TRACE_RECEIVED, {0xB0, 0x00}, 0}));
  }
  // 1 + 2 × 32 = 65 is the commit: request 0xB1 with the same 0x02 as the chunks, but no offset or
  // data. Its answer is record 66 and the close is record 67.
  EXPECT_EQ(records[65], (TraceRecord{SOLVIC_TRACE_SENT, {0x10, 0x08, 0xB1, 0x02}, 0}));
}

TEST_F(TraceTest, FailedCallsAreTracedWithTheirStatus) {
  // Three calls fail at three stages: the open, the write and the read. The first leaves a single
  // record, since a connection that was not opened is not closed; the other two still end with a
  // close.
  bridge().devices[0].openFails = true;
  EXPECT_FALSE(setCecOff());
  bridge().devices[0].openFails = false;
  bridge().failNext(Op::Write, 1, 0x05);
  EXPECT_FALSE(setCecOff());
  // Three bytes, the echo and two of the filler 0x07. They are traced together with the failing
  // status 0x0C, so a trace shows what a failed read delivered.
  Answer failing = Answer::echo(0xE0, 3, 0x07);
  failing.readStatus = 0x0C;
  bridge().queue(failing);
  EXPECT_FALSE(setCecOff());

  EXPECT_THAT(
      records,
      ElementsAre(TraceRecord{SOLVIC_TRACE_OPENED, {}, 0x04},
                  TraceRecord{SOLVIC_TRACE_OPENED, {}, 0},
                  TraceRecord{SOLVIC_TRACE_SENT, {0x10, 0x04, 0xE0, 0x38, 0x00}, 0x05},
                  TraceRecord{SOLVIC_TRACE_CLOSED, {}, 0}, TraceRecord{SOLVIC_TRACE_OPENED, {}, 0},
                  TraceRecord{SOLVIC_TRACE_SENT, {0x10, 0x04, 0xE0, 0x38, 0x00}, 0},
                  TraceRecord{SOLVIC_TRACE_RECEIVED, {0xE0, 0x07, 0x07}, 0x0C},
                  TraceRecord{SOLVIC_TRACE_CLOSED, {}, 0}));
}

// With the handler gone, the platform's own table is called again: the same
// bridge calls, nothing reported.
TEST_F(TraceTest, StoppedTraceLeavesTheBridgeCallsAsTheyWere) {
  ASSERT_TRUE(setCecOff());
  // A copy of the calls made under the trace, to be compared with those of an identical call
  // without it.
  const std::vector<Op> traced = bridge().ops();
  solvicSetTraceHandler(nullptr, nullptr);
  // The first call's records are still there and would hide whether the second call reported
  // anything.
  records.clear();
  bridge().clearCalls();
  ASSERT_TRUE(setCecOff());
  EXPECT_EQ(bridge().ops(), traced);
  EXPECT_TRUE(records.empty());
}

// ---- the device list ---------------------------------------------------

struct Visit {
  // One call of the device list's visitor. The serial is copied into a string, so the entry does
  // not depend on the pointer passed to the visitor.
  std::uint32_t index;
  std::string serial;
  bool isUnit;
  bool operator==(const Visit&) const = default;
};
void PrintTo(const Visit& v, std::ostream* os) {
  *os << v.index << " '" << v.serial << "'" << (v.isUnit ? " unit" : "");
}

std::vector<Visit> listDevices() {
  std::vector<Visit> visits;
  const bool listed = solvicListDevices(
      [](void* self, std::uint32_t index, const char* serial, bool isUnit) {
        static_cast<std::vector<Visit>*>(self)->push_back({index, serial, isUnit});
      },
      &visits);
  // A failed listing adds an entry that no real device can match, with the largest index and the
  // word "failed". Without it, a failure would look the same as a list of no devices.
  if (!listed) visits.push_back({~0u, "failed", false});
  return visits;
}

TEST_F(LinkTest, DeviceListShowsEveryDeviceAndMarksTheUnit) {
  // Two devices carry the unit's serial number, and just the first is to be marked, as there is
  // one unit. The device built with `true` comes out with an empty serial and does not end the
  // listing.
  bridge().devices = {Device{"ABC"}, Device{"2025"}, Device{"2025"}, Device{"X", true}};
  ASSERT_TRUE(usbOpen());
  ASSERT_TRUE(setCecOff());  // a held connection, which the list must leave alone
  // A copy taken before the listing, so that the handle and index can be compared afterwards;
  // clearing the calls next makes the counts of Open and Close cover the listing alone.
  const link::DeviceConnection before = record();
  bridge().clearCalls();

  EXPECT_THAT(listDevices(), ElementsAre(Visit{0, "ABC", false}, Visit{1, "2025", true},
                                         Visit{2, "2025", false}, Visit{3, "", false}));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE);
  EXPECT_EQ(bridge().count(Op::Open), 0u);
  EXPECT_EQ(bridge().count(Op::Close), 0u);
  EXPECT_EQ(record().deviceHandle, before.deviceHandle);
  EXPECT_EQ(record().deviceIndex, before.deviceIndex);
  EXPECT_TRUE(record().keepOpen);
  usbClose();
}

TEST_F(LinkTest, DeviceListOfNoDevicesIsAnEmptyList) {
  bridge().devices.clear();
  // ElementsAre() with no arguments accepts an empty list alone, so the entry that listDevices()
  // adds on failure would be noticed.
  EXPECT_THAT(listDevices(), ElementsAre());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE);
}

TEST_F(LinkTest, DeviceListFailsWhenTheCountFails) {
  bridge().countStatus = 0x21;
  EXPECT_THAT(listDevices(), ElementsAre(Visit{~0u, "failed", false}));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_UNIT);
  EXPECT_THAT(solvicLastFailureText(), HasSubstr("bridge status 0x21"));
  // countStatus is still set to fail, so SOLVIC_FAILURE_ARGUMENT shows that a missing visitor is
  // refused before the devices are counted.
  EXPECT_FALSE(solvicListDevices(nullptr, nullptr));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
}

// ---- calls from inside a handler ---------------------------------------

TEST_F(LinkTest, CallsFromInsideAHandlerAreRefusedWithoutDeadlock) {
  struct Inside {
    // Starts at true, the wrong outcome, so the test also fails if the handler never runs.
    bool result = true;
    SOLVIC_FAILURE failure = SOLVIC_FAILURE_NONE;
    std::string text;
    int calls = 0;
  } inside;
  solvicSetMessageHandler(
      [](void* self, const char*, std::size_t) {
        auto& in = *static_cast<Inside*>(self);
        // The nested calls are tried on the first message alone. Later messages are just counted,
        // which the second half of the test uses to see that the handler is still installed.
        if (in.calls++ > 0) return;
        // The operator || goes on to the next call while the one before returned false, so a false
        // result means that all three were made and each was refused. Had one succeeded, the rest
        // would be skipped and the result true.
        in.result = setCecOff() || solvicSetAnswerWait(5) || solvicUseBridgeLibrary(nullptr);
        solvicSetMessageHandler(nullptr, nullptr);  // ignored: the handler stays
        // The refusals overwrite one another, so what is read here belongs to the last of them,
        // solvicSetMessageHandler. It returns nothing, and the recorded failure is how its refusal
        // shows.
        in.failure = solvicLastFailure();
        in.text = solvicLastFailureText();
      },
      &inside);
  bridge().queue(Bytes{0xFF, 0x00});
  EXPECT_FALSE(setCecOff());
  EXPECT_FALSE(inside.result);
  EXPECT_EQ(inside.failure, SOLVIC_FAILURE_ARGUMENT);
  EXPECT_EQ(inside.text,
            "solvicSetMessageHandler was called from inside a handler of the library, which is "
            "not allowed, so it did nothing.");
  // The nested solvicSetAnswerWait(5) must have left no trace; a 5 here would mean that it took
  // effect although it was refused.
  EXPECT_EQ(link::processLink().answerWaitUs(), 0u);
  EXPECT_EQ(bridge().count(Op::Write), 1u);  // the nested setting sent nothing

  // The handler is still set, and the library serves calls again.
  bridge().queue(Bytes{0xFF, 0x00});
  EXPECT_FALSE(setCecOff());
  // One message from each of the two failing settings. Had the null handler been accepted, the
  // second would have gone to the platform's output and the count would have stayed at 1.
  EXPECT_EQ(inside.calls, 2);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_REFUSED);
  solvicSetMessageHandler(nullptr, nullptr);
}

// A call that succeeds leaves no failure, even one that a call from inside
// its trace handler recorded on its way.
TEST_F(LinkTest, ASucceedingCallClearsTheRefusalMadeInsideItsTraceHandler) {
  struct Inside {
    bool refused = false;
    SOLVIC_FAILURE failure = SOLVIC_FAILURE_NONE;
  } inside;
  solvicSetTraceHandler(
      [](void* self, SOLVIC_TRACE_DIRECTION, const std::uint8_t*, std::uint32_t, std::int32_t) {
        auto& in = *static_cast<Inside*>(self);
        // A setting produces several trace records, from opened to closed. The nested call is made
        // at the first and, once refused, not again.
        if (in.refused) return;
        in.refused = !setCecOff();
        in.failure = solvicLastFailure();
      },
      &inside);
  EXPECT_TRUE(setCecOff());
  EXPECT_TRUE(inside.refused);
  // Read inside the handler, this shows that the refusal really was on record while the outer call
  // was running. The outer call then has to clear it on success, or its caller would see a failure
  // that was not its own.
  EXPECT_EQ(inside.failure, SOLVIC_FAILURE_ARGUMENT);
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE);
  EXPECT_STREQ(solvicLastFailureText(), "");
}

// A failure text that would run past its room is cut to 1023 bytes, the
// last three the cut mark, and ends within its buffer: here a choice of a
// bridge library by a path of 2000 characters.
TEST_F(LinkTest, ALongFailureTextIsCutTo1023BytesEndingInTheMark) {
  link::Platform platform = unit.platform();
  // Refuses any path with a short reason. What makes the sentence too long is thus the path, which
  // the library puts into the text in front of the reason.
  platform.library.choose = [](void*, const char*, char* reason, std::size_t capacity) {
    std::snprintf(reason, capacity, "cannot open shared object file");
    return false;
  };
  link::processLink().usePlatform(platform);
  const std::string path = "/" + std::string(1999, 'p');

  EXPECT_FALSE(solvicUseBridgeLibrary(path.c_str()));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  const std::string text = solvicLastFailureText();
  ASSERT_EQ(text.size(), 1023u);
  // "The bridge library " takes 19 characters, so the path starts at offset 19. Of its 2000
  // characters 1001 fit before offset 1020, where the three dots begin; 1020 + 3 = 1023, and the
  // reason behind the path is cut off entirely.
  EXPECT_EQ(text.substr(0, 21), "The bridge library /p");
  EXPECT_EQ(text.substr(1020), "...");
  EXPECT_EQ(text.substr(1015, 5), "ppppp");
}

// Another bridge library may lead to another unit: what the wait learned of
// the first unit's answers is forgotten, so the new unit's prompt answer is
// not overslept by the old one's slow answer time.
TEST_F(LinkTest, ChoosingABridgeLibraryForgetsTheLearnedAnswerTimes) {
  link::Platform platform = unit.platform();
  // Accepts any path, so the choice succeeds without a library being loaded and the bridge stays
  // the scripted one.
  platform.library.choose = [](void*, const char*, char*, std::size_t) { return true; };
  link::processLink().usePlatform(platform);
  bridge().queryCostUs = 1;
  ASSERT_TRUE(solvicSetAnswerWait(200));
  // Builds an acknowledgement for the setting's request 0xE0 that arrives after the given delay,
  // so slow and prompt answers differ in nothing else.
  auto answerAfterMs = [](std::uint32_t milliseconds) {
    Answer answer = Answer::echo(0xE0);
    answer.delayMs = milliseconds;
    return answer;
  };
  // Two slow answers in a row give the wait something to learn from before the library is changed.
  bridge().queue(answerAfterMs(295));
  ASSERT_TRUE(setCecOff());
  bridge().queue(answerAfterMs(295));
  ASSERT_TRUE(setCecOff());

  ASSERT_TRUE(solvicUseBridgeLibrary("/opt/other/libSiUSBXp.so"));
  bridge().queue(answerAfterMs(5));
  // Taken after the choice of the library, so the time measured is that of the one setting.
  const std::uint64_t begun = unit.clock.nowUs();
  ASSERT_TRUE(setCecOff());
  // A few milliseconds past the 5 ms answer at most, not the old 295.
  EXPECT_LT(unit.clock.nowUs() - begun, 20000u);
}

TEST(LibraryVersion, IsTheHeadersVersion) {
  // The number is written out rather than built from the header's macros, so a change of version
  // has to be made here as well.
  EXPECT_STREQ(solvicLibraryVersion(), "1.2.0");
  EXPECT_EQ(SOLVIC_VERSION_MAJOR, 1);
}

}  // namespace
}  // namespace solvic::testing
