/*
 * Turns one request frame into one reply by checking it step by step and then changing or reading
 * the shared UnitState. handle sorts requests by byte 0 into write and read, which then choose by
 * the command code in byte 2. Lengths are checked before later bytes are read, and state changes
 * come after the last check, so a refused request leaves the state as it was. An EDID upload spans
 * several requests: chunks gather in a staging area until a commit moves them over.
 */
#include "model/firmware.h"

#include <algorithm>
#include <string_view>

#include "model/info_frames.h"
#include "model/parameters.h"
#include "model/status_blocks.h"

namespace solvic::virtual_unit {
namespace {

constexpr std::uint8_t kWriteRequest = 0x10;
constexpr std::uint8_t kReadRequest = 0x11;

namespace code {
constexpr std::uint8_t kParameter = 0xE0;
constexpr std::uint8_t kStatus = 0xE1;
constexpr std::uint8_t kEdidChunk = 0xB0;  // also the EDID block read
constexpr std::uint8_t kEdidCommit = 0xB1;
constexpr std::uint8_t kFirstEdidSelect = 0xB5;
constexpr std::uint8_t kLastEdidSelect = 0xB8;
constexpr std::uint8_t kHdr = 0xE5;
constexpr std::uint8_t kAvi = 0xE6;
constexpr std::uint8_t kScaler = 0xE7;
constexpr std::uint8_t kVsi = 0xE8;
constexpr std::uint8_t kCec = 0xEA;
constexpr std::uint8_t kOsdParam = 0xEB;
constexpr std::uint8_t kOsdText = 0xEC;
}  // namespace code

// The tagged write requests that carry a payload count and payload.
struct TaggedCommand {
  // Counts cover the payload alone, not the nine bytes before it. For an info frame minCount must
  // be at least 4, since tagged reads payload byte 2 without a further check.
  std::uint8_t code;
  std::string_view tag;
  std::size_t minCount, maxCount;
  bool infoFrame;  // the payload is an info-frame packet of byte 2 + 4 bytes
};
constexpr TaggedCommand kTaggedCommands[] = {
    {code::kHdr, "hdrif", 4, 31, true},
    {code::kAvi, "aviif", 4, 17, true},
    {code::kVsi, "vsiif", 4, 31, true},
    {code::kCec, "cecif", 2, 16, false},
};

// EDID selections and chunks pass false for changed, because a saved state holds neither.
FirmwareReply acknowledge(std::uint8_t command, bool changed = true) {
  return {{command, 0x00}, changed};
}

FirmwareReply refuse(Refusal reason) {
  return {{kRefusalEcho, static_cast<std::uint8_t>(reason)}, false};
}

// Compares from byte 3 on and takes no frame length, so callers must first make sure that the
// frame reaches past the tag.
bool hasTag(const std::uint8_t* frame, std::string_view tag) {
  return std::equal(tag.begin(), tag.end(), frame + 3, [](char expected, std::uint8_t got) {
    return static_cast<std::uint8_t>(expected) == got;
  });
}

// An answer of `length` bytes: the echo byte, 0, then `data` cut or padded
// with zeros.
Bytes dataAnswer(std::uint8_t command, const Bytes& data, std::size_t length) {
  // length must be at least 2, or length - 2 wraps around; read checks this. With 5 data bytes and
  // length 4, two of them are sent; with length 10, three zeros follow them.
  Bytes answer(length, 0);
  answer[0] = command;
  std::copy_n(data.begin(), std::min(data.size(), length - 2), answer.begin() + 2);
  return answer;
}

template <std::size_t N>
std::array<std::uint8_t, N> copyOf(const std::uint8_t* from) {
  std::array<std::uint8_t, N> bytes{};
  std::copy_n(from, N, bytes.begin());
  return bytes;
}

}  // namespace

FirmwareReply Firmware::handle(const std::uint8_t* frame, std::size_t length) {
  if (frame == nullptr || length < 3 || length > kMaxFrameSize) return refuse(Refusal::BadFrame);
  if (frame[0] == kWriteRequest) return write(frame, length);
  if (frame[0] == kReadRequest) return read(frame, length);
  return refuse(Refusal::BadFrame);
}

FirmwareReply Firmware::write(const std::uint8_t* frame, std::size_t length) {
  const std::uint8_t command = frame[2];
  // No single rule links this byte to the frame size: 0x17 goes with 26 bytes, which is 3 more,
  // but 0x04 goes with 5, and 0x08 with 13 or 4. That is why each fixed command states both
  // numbers.
  const std::uint8_t lengthByte = frame[1];
  // Commands with a fixed length byte and frame size.
  auto fixed = [&](std::uint8_t expectedLengthByte, std::size_t expectedLength) {
    return lengthByte == expectedLengthByte && length == expectedLength;
  };
  switch (command) {
    case code::kParameter:
      if (!fixed(0x04, 5)) return refuse(Refusal::BadLength);
      return setParameter(frame);
    case code::kEdidChunk:
      if (!fixed(0x08, 13)) return refuse(Refusal::BadLength);
      return edidChunk(frame);
    case code::kEdidCommit:
      // The commit repeats the chunks' length byte; only the target follows.
      if (!fixed(0x08, 4)) return refuse(Refusal::BadLength);
      return edidCommit(frame);
    case code::kScaler:
      if (!fixed(0x17, 26)) return refuse(Refusal::BadLength);
      return scalerPort(frame);
    case code::kOsdParam:
      if (!fixed(0x25, 40)) return refuse(Refusal::BadLength);
      return osdParameters(frame);
    case code::kOsdText:
      return osdText(frame, length);
    default:
      break;
  }
  if (command >= code::kFirstEdidSelect && command <= code::kLastEdidSelect) {
    if (!fixed(0x01, 3)) return refuse(Refusal::BadLength);
    // Code 0xB7 gives 2, which is Rx0Input. The choice stays in force for later EDID reads until
    // another selection.
    state_.selectedEdid = static_cast<EdidSlot>(command - code::kFirstEdidSelect);
    return acknowledge(command, false);
  }
  return tagged(frame, length);
}

FirmwareReply Firmware::setParameter(const std::uint8_t* frame) {
  const std::uint8_t id = frame[3];
  const std::uint8_t value = frame[4];
  if (findParameter(id) == nullptr) return refuse(Refusal::UnknownParameter);
  // The reset comes before the store below, so the value sent with the reset request is what id
  // 0x3F holds afterwards.
  if (id == parameter::kFactoryReset) state_.resetParameters();
  if (id == parameter::kHotPlug) ++state_.hotPlugPulses;
  state_.parameters[id] = value;
  return acknowledge(code::kParameter);
}

FirmwareReply Firmware::edidChunk(const std::uint8_t* frame) {
  const std::uint8_t target = frame[3];
  const std::uint8_t offset = frame[4];
  // The 13-byte frame leaves 8 data bytes after its first 5, so offsets go in steps of 8. Offset
  // 0x10 is accepted and marks chunk 2, while 0x12 is refused.
  if (target >= kEdidSlots || offset % EdidStaging::kChunkSize != 0)
    return refuse(Refusal::OutOfRange);
  EdidStaging& staging = state_.staging[target];
  std::copy_n(frame + 5, EdidStaging::kChunkSize, staging.bytes.begin() + offset);
  // Chunks may come in any order, and one that is sent again overwrites the first and sets the
  // same bit.
  staging.received.set(offset / EdidStaging::kChunkSize);
  return acknowledge(code::kEdidChunk, false);
}

FirmwareReply Firmware::edidCommit(const std::uint8_t* frame) {
  const std::uint8_t target = frame[3];
  if (target >= kEdidSlots) return refuse(Refusal::OutOfRange);
  EdidStaging& staging = state_.staging[target];
  // A refused commit keeps what has arrived, so the host can send the missing chunks and commit
  // again.
  if (!staging.received.all()) return refuse(Refusal::IncompleteEdid);
  state_.edids[target] = staging.bytes;
  // Clears the received marks too, so the next upload needs all its chunks again.
  staging = EdidStaging{};
  return acknowledge(code::kEdidCommit);
}

FirmwareReply Firmware::tagged(const std::uint8_t* frame, std::size_t length) {
  const std::uint8_t command = frame[2];
  const auto it = std::find_if(std::begin(kTaggedCommands), std::end(kTaggedCommands),
                               [command](const TaggedCommand& c) { return c.code == command; });
  if (it == std::end(kTaggedCommands)) return refuse(Refusal::UnknownCommand);
  // 0x10, n + 6, code, five tag letters, n, then n payload bytes.
  if (length < 9 || frame[1] + 3u != length) return refuse(Refusal::BadLength);
  if (!hasTag(frame, it->tag)) return refuse(Refusal::BadTag);
  // An AVI packet of 17 bytes makes a frame of 26 bytes, with 23 in byte 1 and 17 here.
  const std::size_t count = frame[8];
  if (count + 9 != length) return refuse(Refusal::BadLength);
  if (count < it->minCount || count > it->maxCount) return refuse(Refusal::OutOfRange);
  Bytes payload(frame + 9, frame + 9 + count);
  // The packet's own length byte must agree with the count: 13 payload bytes and the 4 header
  // bytes make 17. The range check above guarantees that byte 2 exists.
  if (it->infoFrame && payload[2] + kInfoFrameHeader != count) return refuse(Refusal::BadLength);

  switch (command) {
    case code::kHdr:
      state_.injectedHdr = payload;
      break;
    case code::kAvi:
      state_.injectedAvi = payload;
      break;
    case code::kVsi:
      state_.injectedVsi = payload;
      break;
    default:
      break;  // a CEC message goes to the log only
  }
  // The last use of payload, which is moved into the log; the cases above took copies.
  state_.injections.push_back({command, std::move(payload)});
  while (state_.injections.size() > kInjectionLogSize) state_.injections.pop_front();
  return acknowledge(command);
}

// The port number is the last character of the tag, which ends at byte 9, so the parameters start
// at byte 10.
FirmwareReply Firmware::scalerPort(const std::uint8_t* frame) {
  std::size_t port = 0;
  if (hasTag(frame, "param 0")) {
    port = 0;
  } else if (hasTag(frame, "param 1")) {
    port = 1;
  } else {
    return refuse(Refusal::BadTag);
  }
  state_.scalerPorts[port] = copyOf<kScalerParameterBytes>(frame + 10);
  return acknowledge(code::kScaler);
}

FirmwareReply Firmware::osdParameters(const std::uint8_t* frame) {
  if (!hasTag(frame, "osdparam ")) return refuse(Refusal::BadTag);
  state_.osdParameters = copyOf<kOsdParameterBytes>(frame + 12);
  return acknowledge(code::kOsdParam);
}

FirmwareReply Firmware::osdText(const std::uint8_t* frame, std::size_t length) {
  // 0x10, n + 14, 0xEC, "osdtext ", n, state, first (2), second (2), n characters.
  constexpr std::size_t kTextOffset = 17;
  if (length < kTextOffset || frame[1] + 3u != length) return refuse(Refusal::BadLength);
  if (!hasTag(frame, "osdtext ")) return refuse(Refusal::BadTag);
  // Five characters need a 22-byte frame with 19 in byte 1 and 5 here.
  const std::size_t count = frame[11];
  if (count + kTextOffset != length) return refuse(Refusal::BadLength);
  if (count == 0 || count > kMaxOsdTextLength) return refuse(Refusal::OutOfRange);
  OsdText text;
  text.state = frame[12];
  // Both numbers travel high byte first: 0x01 and 0x2C give 300.
  text.first = static_cast<std::uint16_t>((frame[13] << 8) | frame[14]);
  text.second = static_cast<std::uint16_t>((frame[15] << 8) | frame[16]);
  text.text.assign(reinterpret_cast<const char*>(frame + kTextOffset), count);
  state_.osdText = std::move(text);
  return acknowledge(code::kOsdText);
}

FirmwareReply Firmware::read(const std::uint8_t* frame, std::size_t length) {
  const std::uint8_t command = frame[2];
  // In a read request byte 1 is the length of the wanted answer, not of the frame.
  const std::size_t asked = frame[1];
  switch (command) {
    case code::kParameter: {
      if (length != 4 || asked < 2 || asked > kMaxFrameSize) return refuse(Refusal::BadLength);
      const std::optional<Bytes> data = blockData(state_, frame[3]);
      if (!data) return refuse(Refusal::UnknownParameter);
      return {dataAnswer(code::kParameter, *data, asked), false};
    }
    case code::kStatus:
      if (length != 3 || asked < 2 || asked > kMaxFrameSize) return refuse(Refusal::BadLength);
      return {dataAnswer(code::kStatus, generalStatus(state_), asked), false};
    case code::kEdidChunk: {
      // The EDID block read: `asked` bytes of the selected EDID from the
      // offset, with no echo byte.
      const std::size_t offset = frame[3];
      if (length != 4 || asked < 1 || asked > kMaxFrameSize) return refuse(Refusal::BadLength);
      // An offset of 0xF0 allows at most 16 bytes, as the EDID has 256.
      if (offset + asked > kEdidSize) return refuse(Refusal::OutOfRange);
      const EdidImage& edid = state_.edids[static_cast<std::size_t>(state_.selectedEdid)];
      const auto from = edid.begin() + static_cast<std::ptrdiff_t>(offset);
      return {Bytes(from, from + static_cast<std::ptrdiff_t>(asked)), false};
    }
    default:
      return refuse(Refusal::UnknownCommand);
  }
}

}  // namespace solvic::virtual_unit
