// The messages of the shared unit: what each side takes, what it refuses,
// and that an encoded message parses back to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "share/share_wire.h"

namespace {

using namespace solvic::share;

// A message's bytes with its length in front.
std::vector<std::uint8_t> framed(std::vector<std::uint8_t> body) {
  // The length counts the body without its own four bytes: a body of {0x02} becomes 01 00 00 00
  // 02, five bytes in all.
  const auto n = static_cast<std::uint32_t>(body.size());
  // Made at its full size at once: GCC 12 at -O3 takes the growth of a
  // four-byte vector by insert() for a copy past its end (-Warray-bounds).
  std::vector<std::uint8_t> out(4 + body.size());
  // Lowest byte first, whatever the machine's own byte order: a 16-byte body gets 10 00 00 00 in
  // front.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

// Takes the bytes by reference because the parsed message points into them. The vector must
// outlive every use of message.bytes, so no temporary should be passed when the payload is read
// afterwards.
Parsed parse(const std::vector<std::uint8_t>& bytes, Direction direction, Message& message) {
  return parseMessage(bytes.data(), bytes.size(), direction, message);
}

// The 20 bytes are the length (0 to 3), the type (4), the operation (5), `a` = 3 (6 to 9), the
// frame's length 2 (10 to 13), four zero bytes (14 to 17) and the frame AA BB from 18 on.
TEST(ShareWire, OperationWithFrameParsesInPlace) {
  const auto bytes = framed({0x06, 6, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB});
  Message m;
  const Parsed parsed = parse(bytes, Direction::toOwner, m);
  ASSERT_EQ(parsed.status, ParseStatus::ok);
  EXPECT_EQ(parsed.consumed, bytes.size());
  EXPECT_EQ(m.type, MessageType::operation);
  EXPECT_EQ(m.operation, Operation::write);
  EXPECT_EQ(m.a, 3u);
  ASSERT_EQ(m.length, 2u);
  // Compares addresses, not contents: the payload is left where it was received and is not copied.
  EXPECT_EQ(m.bytes, bytes.data() + 18);
  EXPECT_EQ(m.bytes[1], 0xBB);
}

// The parser must stop at the end of the first message, though more bytes follow. The first takes
// 4 + 1 = 5 bytes, and the caller moves on by `consumed` to find the second.
TEST(ShareWire, TwoMessagesInOneSpanParseOneAtATime) {
  auto bytes = framed({0x02});
  const auto second = framed({0x04, 1});
  bytes.insert(bytes.end(), second.begin(), second.end());
  Message m;
  Parsed parsed = parse(bytes, Direction::toOwner, m);
  ASSERT_EQ(parsed.status, ParseStatus::ok);
  EXPECT_EQ(m.type, MessageType::begin);
  EXPECT_EQ(parsed.consumed, 5u);
  parsed = parseMessage(bytes.data() + 5, bytes.size() - 5, Direction::toOwner, m);
  ASSERT_EQ(parsed.status, ParseStatus::ok);
  EXPECT_EQ(m.type, MessageType::watch);
  EXPECT_EQ(m.code, 1);
}

// One refused input. `what` is printed on failure and also becomes the test's name, so two rows
// must not differ in punctuation alone.
struct Malformed {
  const char* what;
  std::vector<std::uint8_t> bytes;
  Direction direction;
  ParseStatus expected;
};

class ShareWireMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(ShareWireMalformed, IsRefusedWithItsReason) {
  Message m;
  const Parsed parsed = parse(GetParam().bytes, GetParam().direction, m);
  EXPECT_EQ(parsed.status, GetParam().expected) << GetParam().what;
  // Nothing is consumed on any refusal. For an incomplete message this lets the caller keep its
  // bytes and parse again from the same start when more have come.
  EXPECT_EQ(parsed.consumed, 0u);
}

const std::vector<std::uint8_t> kHugeLength{0x01, 0x04, 0x00, 0x00, 0x02};  // 1025
// 0x0400 is 1024, the largest length accepted. One body byte is there, so the answer is to wait
// for more, while 1025 above is refused outright: the two rows pin the limit from both sides.
const std::vector<std::uint8_t> kMaxLengthHeader{0x00, 0x04, 0x00, 0x00, 0x06};

// The rows also fix which check comes first. A bad length is refused from its four bytes, so
// nobody waits for a body of 4 GiB. A count over its limit is a bad value even when the bytes it
// announces are absent: 1, 1, 0, 0 is 257 with no frame behind it, and still gives badValue, not
// badSize.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareWireMalformed,
    testing::Values(
        Malformed{
            "three bytes of a length", {1, 0, 0}, Direction::toOwner, ParseStatus::incomplete},
        Malformed{
            "a body cut short", {5, 0, 0, 0, 0x02}, Direction::toOwner, ParseStatus::incomplete},
        Malformed{"a length of 0", {0, 0, 0, 0, 0x02}, Direction::toOwner, ParseStatus::tooLong},
        Malformed{"a length over the maximum", kHugeLength, Direction::toOwner,
                  ParseStatus::tooLong},
        Malformed{"a length of 4 GiB",
                  {0xFF, 0xFF, 0xFF, 0xFF, 2},
                  Direction::toOwner,
                  ParseStatus::tooLong},
        Malformed{"the maximum length, not all there", kMaxLengthHeader, Direction::toOwner,
                  ParseStatus::incomplete},
        Malformed{"an unknown type", framed({0x7F}), Direction::toOwner, ParseStatus::unknownType},
        Malformed{"an owner's message sent to the owner", framed({0x81, 1, 0, 0, 0, 2, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::unknownType},
        Malformed{"a client's message sent to a client", framed({0x02}), Direction::toClient,
                  ParseStatus::unknownType},
        Malformed{"BEGIN with a payload", framed({0x02, 0}), Direction::toOwner,
                  ParseStatus::badSize},
        Malformed{"WATCH without its byte", framed({0x04}), Direction::toOwner,
                  ParseStatus::badSize},
        Malformed{"WATCH 2", framed({0x04, 2}), Direction::toOwner, ParseStatus::badValue},
        Malformed{"an operation 0", framed({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::badValue},
        Malformed{"an operation 11", framed({0x06, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::badValue},
        Malformed{"an operation one byte short", framed({0x06, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::badSize},
        Malformed{"a write longer than its frame",
                  framed({0x06, 6, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2}), Direction::toOwner,
                  ParseStatus::badSize},
        Malformed{"a write with bytes beyond its length",
                  framed({0x06, 6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}),
                  Direction::toOwner, ParseStatus::badSize},
        Malformed{"a write over 256 bytes", framed({0x06, 6, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::badValue},
        Malformed{"a read of more than 256", framed({0x06, 5, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}),
                  Direction::toOwner, ParseStatus::badValue},
        Malformed{"a name of 64 bytes", framed({0x01, 1, 0, 0, 0, 1, 0, 0, 0, 64}),
                  Direction::toOwner, ParseStatus::badValue},
        Malformed{"a name shorter than it says", framed({0x01, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'a'}),
                  Direction::toOwner, ParseStatus::badSize},
        Malformed{"a change frame over 256", framed({0x84, 1, 0, 0, 0, 0x01, 0x01}),
                  Direction::toClient, ParseStatus::badValue},
        Malformed{"a result shorter than its values", framed({0x82, 0, 0, 0, 0, 1, 0, 0, 0}),
                  Direction::toClient, ParseStatus::badSize}),
    [](const testing::TestParamInfo<Malformed>& info) {
      // GoogleTest takes letters, digits and underscores in a name, so everything else is
      // replaced: "WATCH 2" becomes "WATCH_2". The cast matters because isalnum() is undefined for
      // a negative char.
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

TEST(ShareWire, EveryMessageEncodesAndParsesBack) {
  const std::uint8_t frame[] = {0xAA, 0x13, 0x45, 0x00};
  const char name[] = "solvic-serve";
  // Fills the fields for both messages that carry a name. It captures by reference, and the
  // message points at `name`, which lives until the end of the test.
  auto named = [&](MessageType type) {
    Message m;
    m.type = type;
    m.protocol = kProtocolVersion;
    m.pid = 4242;
    m.clients = 3;
    m.bytes = reinterpret_cast<const std::uint8_t*>(name);
    // Without the terminating zero: the array has 13 bytes, the name on the wire 12.
    m.length = sizeof name - 1;
    return m;
  };
  Message write;
  write.type = MessageType::operation;
  write.operation = Operation::write;
  write.a = 1;
  // The frame's length stands in `b` as well as in `length`. The two must agree, since the parser
  // refuses a write whose frame is longer or shorter than it says.
  write.b = sizeof frame;
  write.bytes = frame;
  write.length = sizeof frame;
  Message result;
  result.type = MessageType::result;
  // Negative on purpose: the status travels as four plain bytes and must come back with its sign.
  result.status = -1;
  result.x = 64;
  result.y = 7;
  result.bytes = frame;
  result.length = sizeof frame;
  Message change;
  change.type = MessageType::change;
  change.pid = 99;
  change.bytes = frame;
  change.length = sizeof frame;

  const struct {
    Message message;
    Direction direction;
  } cases[] = {{named(MessageType::hello), Direction::toOwner},
               {named(MessageType::owner), Direction::toClient},
               {write, Direction::toOwner},
               {result, Direction::toClient},
               {change, Direction::toClient}};
  for (const auto& c : cases) {
    // The parsed message points into this buffer, so it has to stay unchanged until the payload
    // has been compared below.
    std::uint8_t encoded[kMaxEncoded];
    const std::size_t size = encodeMessage(c.message, encoded);
    ASSERT_NE(size, 0u);
    Message back;
    const Parsed parsed = parseMessage(encoded, size, c.direction, back);
    ASSERT_EQ(parsed.status, ParseStatus::ok) << static_cast<int>(c.message.type);
    EXPECT_EQ(parsed.consumed, size);
    EXPECT_EQ(back.type, c.message.type);
    // An operation carries no process id on the wire, so the parsed one stays at 0.
    EXPECT_EQ(back.pid, c.message.type == MessageType::operation ? 0u : c.message.pid);
    EXPECT_EQ(back.status, c.message.status);
    ASSERT_EQ(back.length, c.message.length);
    // Compared by content, since the two pointers lead to different buffers.
    EXPECT_EQ(std::vector<std::uint8_t>(back.bytes, back.bytes + back.length),
              std::vector<std::uint8_t>(c.message.bytes, c.message.bytes + c.message.length));
  }
}

// The encoder keeps the same limits as the parser and answers 0 for a message it will not write.
// `b` and `length` agree at 300, so the size alone is the reason for the first refusal; 64 is the
// name length that the parser refuses too.
TEST(ShareWire, EncodeRefusesWhatWouldBreakTheBounds) {
  std::uint8_t big[300] = {};
  Message m;
  m.type = MessageType::operation;
  m.operation = Operation::write;
  m.b = 300;
  m.bytes = big;
  m.length = 300;
  std::uint8_t out[kMaxEncoded];
  EXPECT_EQ(encodeMessage(m, out), 0u);
  m.type = MessageType::hello;
  m.length = 64;
  EXPECT_EQ(encodeMessage(m, out), 0u);
}

}  // namespace
