// The messages between the library (a client) and the owner of a unit.
//
// One message is a little-endian u32 length of what follows, then a u8 type
// and the type's payload. Every size is bounded: a message is at most
// kMaxMessage bytes after its length, a frame written at most kMaxFrame, a
// device string kMaxString. The parser is a pure function over a span of
// bytes (no I/O, no allocation): what it returns points into that span.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solvic::share {

inline constexpr std::uint32_t kProtocolVersion = 1;

inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::uint32_t kMaxMessage = 1024;
// A whole message with its length, as a buffer holds it.
inline constexpr std::size_t kMaxEncoded = kLengthBytes + kMaxMessage;
inline constexpr std::uint32_t kMaxFrame = 256;
inline constexpr std::uint32_t kMaxRead = 256;
inline constexpr std::uint32_t kMaxString = 260;
inline constexpr std::uint32_t kMaxName = 63;

enum class MessageType : std::uint8_t {
  // client -> owner
  hello = 0x01,      // u32 protocol, u32 pid, u8 nameLength, name
  begin = 0x02,      // (none): the client's next operations are one call
  end = 0x03,        // (none): the call is over
  watch = 0x04,      // u8 on: CHANGE messages wanted or not
  ownerInfo = 0x05,  // (none): asks for OWNER
  operation = 0x06,  // u8 operation, u32 a, u32 b, u32 c, then the frame of a write
  // owner -> client
  welcome = 0x81,  // u32 protocol, u32 ownerPid
  result = 0x82,   // i32 status, u32 x, u32 y, then a device string or read bytes
  ended = 0x83,    // u8 reason: the owner ended the client's call
  change = 0x84,   // u32 pid, u16 length, the frame another client wrote
  owner = 0x85,    // u32 pid, u32 clients, u8 nameLength, name
  error = 0x86,    // u8 code, then the connection is closed
};

// The bridge operations, numbered as the owner receives them. Their a/b/c
// and the RESULT's x/y:
//   getNumDevices    -                         x count
//   getProductString a index, b option         bytes the string
//   open             a index                   x handle
//   close            a handle
//   read             a handle, b wanted        x got, bytes what was read
//   write            a handle, b length, frame x written
//   flushBuffers     a handle, b tx, c rx
//   setTimeouts      a readMs, b writeMs
//   getTimeouts      -                         x readMs, y writeMs
//   checkRxQueue     a handle                  x waiting, y queueStatus
enum class Operation : std::uint8_t {
  getNumDevices = 1,
  getProductString = 2,
  open = 3,
  close = 4,
  read = 5,
  write = 6,
  flushBuffers = 7,
  setTimeouts = 8,
  getTimeouts = 9,
  checkRxQueue = 10,
};

enum class EndReason : std::uint8_t { timedOut = 1, silent = 2 };

enum class ErrorCode : std::uint8_t {
  malformed = 1,   // the message could not be parsed
  unexpected = 2,  // a message that is not allowed now (an operation outside a call)
  version = 3,     // a protocol this owner does not speak
  tooManyClients = 4,
  slow = 5,  // a message that stopped half way
};

// One message, parsed or to be encoded. Which members mean something
// depends on `type`; `bytes` points into the parsed span (or the caller's
// buffer for an encode) and holds `length` bytes.
struct Message {
  MessageType type = MessageType::begin;
  Operation operation = Operation::getNumDevices;
  std::uint32_t a = 0, b = 0, c = 0;  // an operation's arguments
  std::int32_t status = 0;            // RESULT
  std::uint32_t x = 0, y = 0;         // RESULT's values
  std::uint32_t protocol = 0;         // HELLO, WELCOME
  std::uint32_t pid = 0;              // HELLO, WELCOME, CHANGE, OWNER
  std::uint32_t clients = 0;          // OWNER
  std::uint8_t code = 0;              // WATCH on, ENDED reason, ERROR code
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;  // of `bytes`: a frame, a string, read bytes, a name
};

// Which side reads: a client's messages are refused by a client and the
// owner's by the owner.
enum class Direction { toOwner, toClient };

enum class ParseStatus {
  ok,
  incomplete,   // fewer bytes than the message needs: wait for more
  tooLong,      // a length over kMaxMessage (or 0)
  unknownType,  // not a type this side receives
  badSize,      // a payload of the wrong size for its type
  badValue,     // a value out of its range (operation, name, frame length)
};

struct Parsed {
  ParseStatus status;
  std::size_t consumed;  // bytes of the message with its length, when ok
};

// The length field of a message: the bytes that follow it. tooLong for 0 or
// a length over kMaxMessage; otherwise ok.
ParseStatus checkLength(const std::uint8_t (&header)[kLengthBytes], std::uint32_t& length) noexcept;

// Parses the first message of `bytes` (`size` of them), read from the
// `direction` side.
Parsed parseMessage(const std::uint8_t* bytes, std::size_t size, Direction direction,
                    Message& message) noexcept;

// Encodes `message` into `out` (capacity kMaxEncoded). The number of bytes,
// or 0 when the message does not fit its bounds.
std::size_t encodeMessage(const Message& message, std::uint8_t (&out)[kMaxEncoded]) noexcept;

}  // namespace solvic::share
