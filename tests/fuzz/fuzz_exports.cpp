// Fuzzes the exported functions against a bridge whose every answer comes
// from the fuzz input: device counts and strings (terminated or not), statuses,
// queue counts, read lengths (also beyond what was asked for) and bytes, and
// the time each call takes. The input also picks the exports to call and
// their arguments. Nothing the bridge or the unit says may crash the library
// or make it touch memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/device_link.h"
#include "solvic.h"

namespace {

using solvic::link::BridgeHandle;
using solvic::link::BridgeStatus;

// The fuzz input, read front to back; zeros once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() { return byte() | byte() << 8 | byte() << 16 | std::uint32_t{byte()} << 24; }
  bool empty() const { return at_ >= size_; }
  void fill(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Input* gInput = nullptr;
std::uint32_t gTick = 0;

Input& in() { return *gInput; }
// Most calls succeed, so that the fuzzer gets past discovery.
BridgeStatus status() { return in().byte() < 0xE0 ? 0 : 1; }

solvic::link::Platform fuzzPlatform() {
  solvic::link::UsbBridge bridge{
      nullptr,
      [](void*, std::uint32_t* count) {
        *count = in().byte() % 4;
        return status();
      },
      [](void*, std::uint32_t, char* buffer, std::uint32_t) {
        // Usually the unit's serial, sometimes anything, never terminated
        // when the input says so.
        const std::uint8_t kind = in().byte();
        if (kind < 0xC0) {
          std::memcpy(buffer, "2025", 5);
        } else {
          in().fill(buffer, kind == 0xFF ? solvic::link::kDeviceStringSize : kind % 8);
        }
        return status();
      },
      [](void*, std::uint32_t, BridgeHandle* handle) {
        *handle = 0x1000 + in().byte();
        return status();
      },
      [](void*, BridgeHandle) { return status(); },
      [](void*, BridgeHandle, std::uint8_t* buffer, std::uint32_t wanted, std::uint32_t* got) {
        const std::uint8_t length = in().byte();
        // A bridge that claims more than it was asked for.
        *got = length;
        in().fill(buffer, length < wanted ? length : wanted);
        return status();
      },
      [](void*, BridgeHandle, const std::uint8_t*, std::uint32_t, std::uint32_t* written) {
        *written = in().word();
        return status();
      },
      [](void*, BridgeHandle, std::uint8_t, std::uint8_t) { return status(); },
      [](void*, std::uint32_t, std::uint32_t) { return status(); },
      [](void*, std::uint32_t* readMs, std::uint32_t* writeMs) {
        *readMs = in().word();
        *writeMs = in().word();
        return status();
      },
      [](void*, BridgeHandle, std::uint32_t* waiting, std::uint32_t* queueStatus) {
        *waiting = in().byte() < 0x40 ? 0 : in().byte();
        *queueStatus = in().byte();
        return status();
      },
  };
  solvic::link::Clock clock{nullptr,
                            [](void*) {
                              gTick += 1 + in().byte() % 64;  // time always moves on
                              return gTick;
                            },
                            [](void*, std::uint32_t ms) { gTick += ms; }};
  solvic::link::MessageOutput output{nullptr, [](void*, const char*, std::size_t) {}};
  return {bridge, clock, output};
}

template <typename Enum>
Enum anyEnum(Input& input) {
  return static_cast<Enum>(static_cast<std::int32_t>(input.word()));
}

void callOneExport(Input& input) {
  unsigned char buffer[SOLVIC_EDID_SIZE];
  char bytes[64];
  input.fill(bytes, sizeof bytes);
  input.fill(buffer, sizeof buffer);
  switch (input.byte() % 16) {
    case 0: usbOpen(); break;
    case 1: usbClose(); break;
    case 2: checkSolvicUsb(); break;
    case 3: setHdcpLevel(anyEnum<SOLVIC_HDCP>(input)); break;
    case 4: setAutoPreset4k60Hdr(anyEnum<SOLVIC_AUTOPRESET4K60HDR>(input)); break;
    case 5: setEdidCustomTable(static_cast<int>(input.word()), static_cast<int>(input.word())); break;
    case 6: getSolvicVersion(buffer); break;
    case 7: getSolvicStatus(buffer); break;
    case 8: getAviInfoFrame(buffer); break;
    case 9: writeCustomEdid(input.byte(), buffer); break;
    case 10: (input.byte() & 1 ? getEdidTx : getEdidRx)(input.byte() & 1, buffer); break;
    case 11:
      setPort1ScalePara(anyEnum<SOLVIC_SCALEPORT>(input), anyEnum<SOLVIC_SCALEPORT_RESO>(input),
                        anyEnum<SOLVIC_SCALEPORT_CS>(input), anyEnum<SOLVIC_SCALEPORT_DC>(input),
                        {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
      break;
    case 12: {
      bytes[sizeof bytes - 1] = '\0';
      setOsdCustomText(static_cast<int>(input.word()), static_cast<int>(input.word()), bytes,
                       anyEnum<SOLVIC_STATE>(input));
      break;
    }
    case 13: setCecCommand(input.byte(), bytes); break;
    case 14: (input.byte() & 1 ? setHdrInfoFrame : setVsiInfoFrame)(bytes); break;
    case 15: setAviInfoFrame(bytes); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const solvic::link::Platform platform = fuzzPlatform();
  Input input(data, size);
  gInput = &input;
  solvic::link::processLink().resetRecord();
  solvic::link::processLink().usePlatform(platform);
  for (int call = 0; call < 8 && !input.empty(); ++call) callOneExport(input);
  usbClose();
  return 0;
}
