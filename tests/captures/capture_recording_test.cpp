// The recorder on its own, over a bridge that does what the test tells it:
// the lines it writes, byte for byte, and that the reader takes them as
// `solvic capture check` does. And the UTF-16 form of a capture's file name,
// which Windows opens it by.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_format.h"
#include "link/recording_bridge.h"
#include "link/utf16_path.h"

namespace solvic::link {
namespace {

// A bridge with one device whose answers the test sets, and its clock.
struct FakeBridge {
  std::string link = "usb:1-2";
  std::vector<std::uint8_t> answer{0xE0, 0x00};  // what a read puts in the buffer, `wanted` at most
  std::uint32_t got = 2;                         // what a read reports
  BridgeStatus status = kBridgeOk;               // what a read and a close return
  std::uint64_t nowUs = 0;
  std::uint32_t devices = 1;
  std::size_t stringLength = 0;  // every device string this long when not 0

  static FakeBridge& of(void* context) { return *static_cast<FakeBridge*>(context); }

  UsbBridge table() {
    UsbBridge t{};
    t.context = this;
    t.getNumDevices = [](void* c, std::uint32_t* count) {
      *count = of(c).devices;
      return kBridgeOk;
    };
    t.getProductString = [](void* c, std::uint32_t, char* buffer, std::uint32_t option) {
      const std::string text = of(c).stringLength != 0 ? std::string(of(c).stringLength, 'x')
                               : option == kSerialNumberString ? "2025"
                               : option == kDescriptionString  ? "Solvic"
                                                               : of(c).link;
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      return kBridgeOk;
    };
    t.open = [](void*, std::uint32_t, BridgeHandle* handle) {
      *handle = 1;
      return kBridgeOk;
    };
    t.close = [](void* c, BridgeHandle) { return of(c).status; };
    t.read = [](void* c, BridgeHandle, std::uint8_t* buffer, std::uint32_t wanted,
                std::uint32_t* got) {
      const FakeBridge& f = of(c);
      std::memcpy(buffer, f.answer.data(), std::min<std::size_t>(f.answer.size(), wanted));
      *got = f.got;
      return f.status;
    };
    t.checkRxQueue = [](void*, BridgeHandle, std::uint32_t* waiting, std::uint32_t* queueStatus) {
      *waiting = 0;
      *queueStatus = 0;
      return kBridgeOk;
    };
    return t;
  }
  Clock clock() {
    Clock c{};
    c.context = this;
    c.tickMs = [](void* self) { return static_cast<std::uint32_t>(of(self).nowUs / 1000); };
    c.sleepMs = [](void*, std::uint32_t) {};
    c.nowUs = [](void* self) { return of(self).nowUs; };
    return c;
  }
};

// A recording into a file of the test's own, over the fake bridge.
struct Recording {
  explicit Recording(FakeBridge& bridge) : inner(bridge.table()), clock(bridge.clock()) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '-';
    path = std::filesystem::temp_directory_path() / ("solvic-recording-" + name + ".jsonl");
    char reason[128] = {};
    EXPECT_TRUE(recorder.start(inner, clock, path.string().c_str(), 1u << 20, "1.0.0", reason,
                               sizeof reason))
        << reason;
  }
  ~Recording() {
    recorder.stop();
    std::filesystem::remove(path);
  }
  const UsbBridge& table() const { return recorder.table(); }

  // Stops the recording; its lines, the first one (the header) and the
  // closing one left out.
  std::vector<std::string> operations() {
    recorder.stop();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    if (!lines.empty()) lines.erase(lines.begin());
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "{\"end\":\"the recording was stopped\"}\n");
      lines.pop_back();
    }
    return lines;
  }
  // The capture as the reader (and `solvic capture check`) takes it.
  std::optional<capture::Capture> read(capture::ReadError& error) {
    recorder.stop();
    return capture::readCaptureFile(path, error);
  }

  UsbBridge inner;
  Clock clock;
  RecordingBridge recorder;
  std::filesystem::path path;
};

TEST(CaptureRecording, AReadHoldsTheBytesDeliveredToTheCallerAndNoMore) {
  // A bridge that claims more than was asked for delivered `wanted` at most:
  // the line holds those, and the reader takes it.
  FakeBridge bridge;
  bridge.answer = {0xE0, 0x00, 0x31, 0x32, 0x33};
  bridge.got = 5;
  Recording r(bridge);
  std::uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  std::uint32_t got = 0;
  EXPECT_EQ(r.table().read(r.table().context, 1, buffer, 2, &got), kBridgeOk);
  EXPECT_EQ(got, 5u);  // passed on untouched
  EXPECT_EQ(r.operations(),
            std::vector<std::string>{R"({"op":"read","us":0,"handle":1,"wanted":2,"status":0,)"
                                     R"("got":5,"bytes":"e000"})"
                                     "\n"});
  capture::ReadError error;
  EXPECT_TRUE(r.read(error)) << error.describe("c");
}

struct StatusCase {
  BridgeStatus status;
  const char* recorded;
};

class CaptureRecordingStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CaptureRecordingStatus, IsWrittenAsTheBridgeReturnedIt) {
  FakeBridge bridge;
  bridge.status = GetParam().status;
  Recording r(bridge);
  EXPECT_EQ(r.table().close(r.table().context, 1), GetParam().status);
  EXPECT_EQ(r.operations(),
            std::vector<std::string>{std::string(R"({"op":"close","us":0,"handle":1,"status":)") +
                                     GetParam().recorded + "}\n"});
  capture::ReadError error;
  const std::optional<capture::Capture> capture = r.read(error);
  ASSERT_TRUE(capture) << error.describe("c");
  EXPECT_EQ(capture->operations.at(0).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Statuses, CaptureRecordingStatus,
                         ::testing::Values(StatusCase{-1, "-1"}, StatusCase{-10, "-10"},
                                           StatusCase{INT32_MIN, "-2147483648"},
                                           StatusCase{INT32_MAX, "2147483647"},
                                           StatusCase{0x12, "18"}),
                         [](const auto& info) {
                           const std::string text = info.param.recorded;
                           return text[0] == '-' ? "Minus" + text.substr(1) : "Plus" + text;
                         });

TEST(CaptureRecording, TheRunOfEmptyQueueQueriesIsWrittenWhenTheRecordingStops) {
  FakeBridge bridge;
  Recording r(bridge);
  std::uint32_t waiting = 0, queueStatus = 0;
  for (int i = 0; i < 3; ++i) {
    bridge.nowUs += 100;
    r.table().checkRxQueue(r.table().context, 1, &waiting, &queueStatus);
  }
  EXPECT_EQ(r.operations(),
            std::vector<std::string>{R"({"op":"checkRxQueue","us":0,"handle":1,"status":0,)"
                                     R"("waiting":0,"queueStatus":0,"times":3,"spanUs":200})"
                                     "\n"});
}

TEST(CaptureRecording, ALinkNameWithQuotesAndBackslashesKeepsTheLineReadable) {
  // A Windows device path, and a quote: both are left out of the text.
  FakeBridge bridge;
  bridge.link = R"(\\?\usb#"1-2"\)";
  Recording r(bridge);
  std::uint32_t count = 0;
  r.table().getNumDevices(r.table().context, &count);
  capture::ReadError error;
  const std::optional<capture::Capture> capture = r.read(error);
  ASSERT_TRUE(capture) << error.describe("c");
  ASSERT_EQ(capture->header.devices.size(), 1u);
  EXPECT_EQ(capture->header.devices[0].link, "?usb#1-2");
  EXPECT_EQ(capture->header.devices[0].serial, "2025");
}

struct HeaderCase {
  const char* name;
  std::uint32_t devices;
  std::size_t stringLength;
  std::size_t listed;  // the devices the first line names, whole
};

class CaptureHeader : public ::testing::TestWithParam<HeaderCase> {};

// However many devices are attached, and however long their strings, the
// first line is written, whole, and counts the devices it had no room for.
TEST_P(CaptureHeader, IsWholeAndCountsTheDevicesLeftOut) {
  FakeBridge bridge;
  bridge.devices = GetParam().devices;
  bridge.stringLength = GetParam().stringLength;
  Recording r(bridge);
  std::uint32_t count = 0;
  r.table().getNumDevices(r.table().context, &count);
  capture::ReadError error;
  const std::optional<capture::Capture> capture = r.read(error);
  ASSERT_TRUE(capture) << error.describe("c");
  const capture::Header& header = capture->header;
  ASSERT_EQ(header.devices.size(), GetParam().listed);
  EXPECT_EQ(header.devicesLeftOut, GetParam().devices - GetParam().listed);
  for (const capture::Device& device : header.devices) {
    if (GetParam().stringLength == 0) continue;
    EXPECT_EQ(device.serial.size(), GetParam().stringLength);
    EXPECT_EQ(device.link.size(), GetParam().stringLength);
  }
  EXPECT_EQ(capture->operations.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, CaptureHeader,
                         ::testing::Values(HeaderCase{"SixteenShort", 16, 0, 16},
                                           HeaderCase{"SeventeenShort", 17, 0, 16},
                                           HeaderCase{"SixteenLongest", 16, 259, 16},
                                           HeaderCase{"SeventeenLongest", 17, 259, 16},
                                           HeaderCase{"ThreeLongest", 3, 259, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  const char* utf8;
  std::u16string utf16;  // empty: refused
};

class CaptureFileName : public ::testing::TestWithParam<PathCase> {};

TEST_P(CaptureFileName, IsUtf16ForTheWideFileCalls) {
  char16_t wide[16];
  std::fill(std::begin(wide), std::end(wide), u'#');
  const bool converted = utf8PathToUtf16(GetParam().utf8, wide, std::size(wide));
  if (GetParam().utf16.empty()) {
    EXPECT_FALSE(converted);
    return;
  }
  ASSERT_TRUE(converted);
  EXPECT_EQ(std::u16string(wide), GetParam().utf16);
}

const PathCase kPathCases[] = {
    {"Ascii", "c:\\run.jsonl", u"c:\\run.jsonl"},
    {"TwoBytes", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
    {"LastOfTheBmp", "\xEF\xBF\xBF", u"\uFFFF"},
    {"FirstBeyondTheBmp", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
    {"Emoji", "a\xF0\x9F\x98\x80.jsonl", u"a\xD83D\xDE00.jsonl"},
    {"LastCharacter", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"StrayContinuation", "a\x80", u""},
    {"CutSequence", "a\xF0\x9F\x98", u""},
    {"OverlongNul",
     "a\xC0\x80"
     "b",
     u""},
    {"OverlongSlash", "\xE0\x80\xAF", u""},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", u""},
    {"EncodedSurrogate", "\xED\xA0\x80", u""},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", u""},
    {"FiveByteLead", "\xF8\x88\x80\x80\x80", u""},
    {"ByteFF", "\xFF", u""},
};  // fmt: skip

INSTANTIATE_TEST_SUITE_P(Names, CaptureFileName, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFileName, ANameThatDoesNotFitIsRefused) {
  char16_t wide[3];
  EXPECT_TRUE(utf8PathToUtf16("ab", wide, 3));
  EXPECT_FALSE(utf8PathToUtf16("abc", wide, 3));  // no room for the NUL
  EXPECT_TRUE(utf8PathToUtf16("\xF0\x9F\x98\x80", wide, 3));
  EXPECT_FALSE(utf8PathToUtf16("\xF0\x9F\x98\x80", wide, 2));  // not half a pair
  EXPECT_FALSE(utf8PathToUtf16("", wide, 0));
}

}  // namespace
}  // namespace solvic::link
