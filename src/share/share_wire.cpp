#include "share/share_wire.h"

#include <cstring>

namespace solvic::share {
namespace {

// Reads the payload of one message in order; a read past its end marks it
// short, and the message is then refused as badSize.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) noexcept : bytes_(bytes), size_(size) {}

  std::uint8_t u8() noexcept { return take(1) ? bytes_[at_ - 1] : 0; }
  std::uint16_t u16() noexcept {
    if (!take(2)) return 0;
    return static_cast<std::uint16_t>(bytes_[at_ - 2] | (bytes_[at_ - 1] << 8));
  }
  std::uint32_t u32() noexcept {
    if (!take(4)) return 0;
    const std::uint8_t* p = bytes_ + at_ - 4;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  // `count` bytes in place.
  const std::uint8_t* span(std::size_t count) noexcept {
    return take(count) ? bytes_ + at_ - count : nullptr;
  }
  std::size_t left() const noexcept { return short_ ? 0 : size_ - at_; }
  // Everything read, nothing missing and nothing left over.
  bool exact() const noexcept { return !short_ && at_ == size_; }

 private:
  bool take(std::size_t count) noexcept {
    if (short_ || size_ - at_ < count) {
      short_ = true;
      return false;
    }
    at_ += count;
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool short_ = false;
};

class Writer {
 public:
  explicit Writer(std::uint8_t (&out)[kMaxEncoded]) noexcept : out_(out) {}

  void u8(std::uint8_t value) noexcept {
    if (room(1)) out_[at_++] = value;
  }
  void u16(std::uint16_t value) noexcept {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) noexcept {
    for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
  }
  void bytes(const std::uint8_t* from, std::size_t count) noexcept {
    if (count == 0 || !room(count)) return;
    std::memcpy(out_ + at_, from, count);
    at_ += count;
  }
  // The length field in front, once the rest is written; 0 when it overflowed.
  std::size_t finish() noexcept {
    if (overflow_) return 0;
    const auto length = static_cast<std::uint32_t>(at_ - kLengthBytes);
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
      out_[i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return at_;
  }

 private:
  bool room(std::size_t count) noexcept {
    if (overflow_ || kMaxEncoded - at_ < count) overflow_ = true;
    return !overflow_;
  }

  std::uint8_t (&out_)[kMaxEncoded];
  std::size_t at_ = kLengthBytes;
  bool overflow_ = false;
};

bool isOperation(std::uint8_t value) noexcept {
  return value >= static_cast<std::uint8_t>(Operation::getNumDevices) &&
         value <= static_cast<std::uint8_t>(Operation::checkRxQueue);
}

// The text or frame that follows its length (m.length, just read): false
// when the length is over `most`.
bool takeCounted(Reader& in, Message& m, std::size_t most) noexcept {
  if (m.length > most) return false;
  m.bytes = in.span(m.length);
  return true;
}

// The payloads of what the owner receives.
ParseStatus parseToOwner(MessageType type, Reader& in, Message& m) noexcept {
  switch (type) {
    case MessageType::hello: {
      m.protocol = in.u32();
      m.pid = in.u32();
      m.length = in.u8();
      if (!takeCounted(in, m, kMaxName)) return ParseStatus::badValue;
      break;
    }
    case MessageType::begin:
    case MessageType::end:
    case MessageType::ownerInfo:
      break;
    case MessageType::watch:
      m.code = in.u8();
      if (in.exact() && m.code > 1) return ParseStatus::badValue;
      break;
    case MessageType::operation: {
      const std::uint8_t operation = in.u8();
      m.a = in.u32();
      m.b = in.u32();
      m.c = in.u32();
      if (!isOperation(operation)) return ParseStatus::badValue;
      m.operation = static_cast<Operation>(operation);
      if (m.operation == Operation::write) {
        // The frame follows, exactly as long as the length argument says.
        if (m.b > kMaxFrame) return ParseStatus::badValue;
        m.length = m.b;
        m.bytes = in.span(m.length);
      } else if (m.operation == Operation::read && m.b > kMaxRead) {
        return ParseStatus::badValue;
      }
      break;
    }
    default:
      return ParseStatus::unknownType;
  }
  return in.exact() ? ParseStatus::ok : ParseStatus::badSize;
}

// The payloads of what a client receives.
ParseStatus parseToClient(MessageType type, Reader& in, Message& m) noexcept {
  switch (type) {
    case MessageType::welcome:
      m.protocol = in.u32();
      m.pid = in.u32();
      break;
    case MessageType::result: {
      m.status = static_cast<std::int32_t>(in.u32());
      m.x = in.u32();
      m.y = in.u32();
      const std::size_t rest = in.left();
      if (rest > kMaxString) return ParseStatus::badValue;
      m.length = static_cast<std::uint32_t>(rest);
      m.bytes = in.span(rest);
      break;
    }
    case MessageType::ended:
    case MessageType::error:
      m.code = in.u8();
      break;
    case MessageType::change: {
      m.pid = in.u32();
      m.length = in.u16();
      if (!takeCounted(in, m, kMaxFrame)) return ParseStatus::badValue;
      break;
    }
    case MessageType::owner: {
      m.pid = in.u32();
      m.clients = in.u32();
      m.length = in.u8();
      if (!takeCounted(in, m, kMaxName)) return ParseStatus::badValue;
      break;
    }
    default:
      return ParseStatus::unknownType;
  }
  return in.exact() ? ParseStatus::ok : ParseStatus::badSize;
}

}  // namespace

ParseStatus checkLength(const std::uint8_t (&header)[kLengthBytes],
                        std::uint32_t& length) noexcept {
  length = static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
           (static_cast<std::uint32_t>(header[2]) << 16) |
           (static_cast<std::uint32_t>(header[3]) << 24);
  return length == 0 || length > kMaxMessage ? ParseStatus::tooLong : ParseStatus::ok;
}

Parsed parseMessage(const std::uint8_t* bytes, std::size_t size, Direction direction,
                    Message& message) noexcept {
  if (size < kLengthBytes) return {ParseStatus::incomplete, 0};
  std::uint8_t header[kLengthBytes];
  std::memcpy(header, bytes, kLengthBytes);
  std::uint32_t length = 0;
  if (checkLength(header, length) != ParseStatus::ok) return {ParseStatus::tooLong, 0};
  if (size - kLengthBytes < length) return {ParseStatus::incomplete, 0};

  message = Message{};
  message.type = static_cast<MessageType>(bytes[kLengthBytes]);
  Reader in(bytes + kLengthBytes + 1, length - 1);
  const ParseStatus status = direction == Direction::toOwner
                                 ? parseToOwner(message.type, in, message)
                                 : parseToClient(message.type, in, message);
  if (status != ParseStatus::ok) return {status, 0};
  return {ParseStatus::ok, kLengthBytes + length};
}

std::size_t encodeMessage(const Message& m, std::uint8_t (&out)[kMaxEncoded]) noexcept {
  Writer w(out);
  w.u8(static_cast<std::uint8_t>(m.type));
  switch (m.type) {
    case MessageType::hello:
    case MessageType::owner:
      if (m.length > kMaxName) return 0;
      w.u32(m.type == MessageType::hello ? m.protocol : m.pid);
      w.u32(m.type == MessageType::hello ? m.pid : m.clients);
      w.u8(static_cast<std::uint8_t>(m.length));
      w.bytes(m.bytes, m.length);
      break;
    case MessageType::begin:
    case MessageType::end:
    case MessageType::ownerInfo:
      break;
    case MessageType::watch:
    case MessageType::ended:
    case MessageType::error:
      w.u8(m.code);
      break;
    case MessageType::operation:
      if (m.operation == Operation::write && (m.b > kMaxFrame || m.length != m.b)) return 0;
      w.u8(static_cast<std::uint8_t>(m.operation));
      w.u32(m.a);
      w.u32(m.b);
      w.u32(m.c);
      if (m.operation == Operation::write) w.bytes(m.bytes, m.length);
      break;
    case MessageType::welcome:
      w.u32(m.protocol);
      w.u32(m.pid);
      break;
    case MessageType::result:
      if (m.length > kMaxString) return 0;
      w.u32(static_cast<std::uint32_t>(m.status));
      w.u32(m.x);
      w.u32(m.y);
      w.bytes(m.bytes, m.length);
      break;
    case MessageType::change:
      if (m.length > kMaxFrame) return 0;
      w.u32(m.pid);
      w.u16(static_cast<std::uint16_t>(m.length));
      w.bytes(m.bytes, m.length);
      break;
    default:
      return 0;
  }
  return w.finish();
}

}  // namespace solvic::share
