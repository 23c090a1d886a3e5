// A stand-in for the vendor's bridge library as it is found on Windows: the
// ten operations are exported by ordinal only (see the .def files), and a
// unit with the serial string "2025" is attached from the start.
//
// The unit behind it is a small model of the real one, enough for a setting,
// a reader and an EDID round trip: it acknowledges every request, answers the
// version reader with kStandinVersion, and keeps four EDIDs as the virtual
// unit does: a write to target t replaces EDID t once it is committed, and
// reads back after the selection code 0xB5 + t.
//
// A test program reaches the scripted bridge through solvicStandinBridge(),
// the one export by name, to look at the calls that were made.
#include <algorithm>
#include <array>

#include "platform/siusbxp_abi.h"
#include "support/scripted_bridge.h"
#include "windows/standin_unit.h"

using solvic::link::BridgeHandle;
using solvic::testing::Answer;
using solvic::testing::Bytes;
using solvic::testing::FakeClock;
using solvic::testing::ScriptedBridge;

namespace {

// Four EDID slots, one per target; the selection code 0xB5 + t picks slot t
// for the block reads (slot 0 until the first selection).
class ModelUnit {
 public:
  Answer answer(const Bytes& frame) {
    const bool write = frame.size() >= 3 && frame[0] == 0x10;
    const bool read = frame.size() >= 4 && frame[0] == 0x11;
    if (write && frame.size() == 13 && frame[2] == 0xB0 && frame[3] < kSlots) {
      std::copy_n(frame.begin() + 5, 8, staged_[frame[3]].begin() + frame[4]);
      return Answer::echo(0xB0);
    }
    if (write && frame.size() == 4 && frame[2] == 0xB1 && frame[3] < kSlots) {
      slots_[frame[3]] = staged_[frame[3]];
      return Answer::echo(0xB1);
    }
    if (write && frame.size() == 3 && frame[2] >= 0xB5 && frame[2] < 0xB5 + kSlots) {
      selected_ = frame[2] - 0xB5u;
      return Answer::echo(frame[2]);
    }
    if (read && frame[2] == 0xB0 && frame[1] + frame[3] <= kEdidSize) {
      const auto block = slots_[selected_].begin() + frame[3];
      return Answer::of(Bytes(block, block + frame[1]));
    }
    if (read && frame[2] == 0xE0 && frame[3] == 0x00) {
      Bytes bytes{0xE0, 0x00};
      bytes.insert(bytes.end(), std::begin(kStandinVersion), std::end(kStandinVersion));
      bytes.resize(std::max<std::size_t>(bytes.size(), frame[1]), 0);
      return Answer::of(std::move(bytes));
    }
    return ScriptedBridge::acknowledge(frame);
  }

 private:
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kEdidSize = 256;
  using Edid = std::array<std::uint8_t, kEdidSize>;
  std::array<Edid, kSlots> staged_{};
  std::array<Edid, kSlots> slots_{};
  std::size_t selected_ = 0;
};

FakeClock gClock;
ModelUnit gUnit;
ScriptedBridge gBridge = [] {
  ScriptedBridge bridge{gClock};
  bridge.attach("2025");
  bridge.responder = [](const Bytes& frame) { return gUnit.answer(frame); };
  return bridge;
}();
const solvic::link::UsbBridge gTable = gBridge.table();

BridgeHandle toHandle(SiHandle handle) { return reinterpret_cast<BridgeHandle>(handle); }

}  // namespace

// Exported through the .def files, which give the ordinals.
extern "C" {

ScriptedBridge* solvicStandinBridge() { return &gBridge; }

SiStatus SIUSBXP_CALL standinGetNumDevices(uint32_t* count) {
  return gTable.getNumDevices(gTable.context, count);
}
SiStatus SIUSBXP_CALL standinGetProductString(uint32_t index, void* buffer, uint32_t option) {
  return gTable.getProductString(gTable.context, index, static_cast<char*>(buffer), option);
}
SiStatus SIUSBXP_CALL standinOpen(uint32_t index, SiHandle* handle) {
  BridgeHandle opened = 0;
  const SiStatus status = gTable.open(gTable.context, index, &opened);
  *handle = reinterpret_cast<SiHandle>(opened);
  return status;
}
SiStatus SIUSBXP_CALL standinClose(SiHandle handle) {
  return gTable.close(gTable.context, toHandle(handle));
}
SiStatus SIUSBXP_CALL standinRead(SiHandle handle, void* buffer, uint32_t wanted, uint32_t* got,
                                  void* overlapped) {
  if (overlapped != nullptr) return 0x7F;  // the library never reads asynchronously
  return gTable.read(gTable.context, toHandle(handle), static_cast<uint8_t*>(buffer), wanted, got);
}
SiStatus SIUSBXP_CALL standinWrite(SiHandle handle, void* buffer, uint32_t length,
                                   uint32_t* written, void* overlapped) {
  if (overlapped != nullptr) return 0x7F;
  return gTable.write(gTable.context, toHandle(handle), static_cast<const uint8_t*>(buffer), length,
                      written);
}
SiStatus SIUSBXP_CALL standinFlushBuffers(SiHandle handle, uint8_t transmit, uint8_t receive) {
  return gTable.flushBuffers(gTable.context, toHandle(handle), transmit, receive);
}
SiStatus SIUSBXP_CALL standinSetTimeouts(uint32_t readMs, uint32_t writeMs) {
  return gTable.setTimeouts(gTable.context, readMs, writeMs);
}
SiStatus SIUSBXP_CALL standinGetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  return gTable.getTimeouts(gTable.context, readMs, writeMs);
}
SiStatus SIUSBXP_CALL standinCheckRxQueue(SiHandle handle, uint32_t* waiting, uint32_t* status) {
  return gTable.checkRxQueue(gTable.context, toHandle(handle), waiting, status);
}

}  // extern "C"
