// A virtual unit on a manual clock, opened through its own bridge operations,
// and the request frames that the tests send to it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "virtual_unit.h"

namespace solvic::virtual_unit::testing {

inline Bytes setParameterFrame(std::uint8_t id, std::uint8_t value) {
  return {0x10, 0x04, 0xE0, id, value};
}
inline Bytes readBlockFrame(std::uint8_t selector, std::uint8_t length) {
  return {0x11, length, 0xE0, selector};
}
inline Bytes readStatusFrame() { return {0x11, 0x40, 0xE1}; }
inline Bytes edidChunkFrame(std::uint8_t target, std::uint8_t offset, const std::uint8_t* bytes) {
  Bytes frame{0x10, 0x08, 0xB0, target, offset};
  // Reserved first: gcc 12 then sees no bogus -Warray-bounds in the inlined inserts.
  frame.reserve(frame.size() + 8);
  frame.insert(frame.end(), bytes, bytes + 8);
  return frame;
}
inline Bytes edidCommitFrame(std::uint8_t target) { return {0x10, 0x08, 0xB1, target}; }
inline Bytes edidSelectFrame(std::uint8_t code) { return {0x10, 0x01, code}; }
inline Bytes edidBlockFrame(std::uint8_t offset) { return {0x11, 0x10, 0xB0, offset}; }
// A tagged write request: 0x10, n + 6, code, tag, n, payload.
inline Bytes taggedFrame(std::uint8_t code, std::string_view tag, const Bytes& payload) {
  Bytes frame{0x10, static_cast<std::uint8_t>(payload.size() + 6), code};
  frame.reserve(frame.size() + tag.size() + 1 + payload.size());  // as in edidChunkFrame()
  frame.insert(frame.end(), tag.begin(), tag.end());
  frame.push_back(static_cast<std::uint8_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

class UnitTest : public ::testing::Test {
 public:
  ManualClock clock{5000};
  VirtualUnit unit{clock};
  BridgeHandle handle = 0;

  void SetUp() override { ASSERT_EQ(unit.open(0, &handle), status::kOk); }

  BridgeStatus send(const Bytes& frame) {
    std::uint32_t written = 0;
    return unit.write(handle, frame.data(), static_cast<std::uint32_t>(frame.size()), &written);
  }

  // Everything that has arrived, read in one call of up to 64 bytes, after
  // the latency has passed.
  Bytes receive() {
    clock.advance(unit.latencyMs());
    std::uint8_t buffer[64] = {};
    std::uint32_t got = 0;
    unit.setTimeouts(0, 0);  // what has not arrived by now is not coming
    if (unit.read(handle, buffer, sizeof buffer, &got) != status::kOk) return {};
    return Bytes(buffer, buffer + got);
  }

  Bytes ask(const Bytes& frame) {
    EXPECT_EQ(send(frame), status::kOk);
    return receive();
  }

  std::uint32_t waiting() {
    std::uint32_t count = 0;
    std::uint32_t queue = 0;
    EXPECT_EQ(unit.checkRxQueue(handle, &count, &queue), status::kOk);
    return count;
  }
};

}  // namespace solvic::virtual_unit::testing
