#include "model/status_blocks.h"

#include <algorithm>

#include "model/info_frames.h"
#include "model/parameters.h"

namespace solvic::virtual_unit {
namespace {

// The signal that the source on each receiver port sends.
struct InputSignal {
  std::uint16_t width, height;
  std::uint8_t refreshHz;
  std::uint8_t videoIdCode;
  std::uint16_t tmdsMhz;
  std::uint8_t audioChannels;
};
constexpr InputSignal kInputs[2] = {
    {3840, 2160, 60, 97, 594, 2},
    {1920, 1080, 60, 16, 148, 8},
};

// Which receiver port is in use: the input-port setting, where 1 is Rx1 and
// every other value is Rx0.
const InputSignal& selectedInput(const UnitState& state) {
  return kInputs[state.parameter(parameter::kInputPort) == 1 ? 1 : 0];
}

void put16(Bytes& block, std::size_t at, unsigned value) {
  block[at] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
  block[at + 1] = static_cast<std::uint8_t>(value & 0xFFu);
}

Bytes receiverStatus(const UnitState& state, std::uint8_t port) {
  const InputSignal& signal = kInputs[port];
  Bytes block(kStatusDataSize, 0);
  block[0] = port;
  block[1] = 1;  // a source is attached and sends a signal
  block[2] = &selectedInput(state) == &signal ? 1 : 0;
  block[3] = state.parameter(parameter::kHdcpLevel);
  block[4] = state.parameter(parameter::kCec);
  put16(block, 5, signal.width);
  put16(block, 7, signal.height);
  block[9] = signal.refreshHz;
  block[10] = 0;  // RGB
  block[11] = 8;  // bits per component
  put16(block, 12, signal.tmdsMhz);
  return block;
}

Bytes transmitterStatus(const UnitState& state, std::uint8_t port) {
  const InputSignal& signal = selectedInput(state);
  Bytes block(kStatusDataSize, 0);
  block[0] = port;
  block[1] = 1;  // a sink is attached
  block[2] = 1;  // output active
  block[3] = state.parameter(parameter::kHdcpLevel);
  block[4] = state.parameter(parameter::kCec);
  block[5] = state.parameter(parameter::kArcHbr);
  block[6] = state.parameter(parameter::kScale);
  put16(block, 7, signal.width);
  put16(block, 9, signal.height);
  block[11] = signal.refreshHz;
  return block;
}

// What the unit knows of the sink on a transmitter port, taken from that
// sink's EDID.
Bytes sinkStatus(const UnitState& state, std::uint8_t port) {
  const EdidImage& edid = state.edids[port];
  Bytes block(kStatusDataSize, 0);
  block[0] = port;
  block[1] = 1;                                         // attached
  std::copy_n(edid.begin() + 8, 4, block.begin() + 2);  // manufacturer id, product code
  // The monitor name from the first display-name descriptor of the base block.
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    if (edid[at] == 0 && edid[at + 1] == 0 && edid[at + 3] == 0xFC) {
      std::copy_n(edid.begin() + static_cast<std::ptrdiff_t>(at + 5), 13, block.begin() + 6);
      break;
    }
  }
  return block;
}

Bytes audioStatus(std::uint8_t port) {
  const InputSignal& signal = kInputs[port];
  Bytes block(31, 0);
  block[0] = port;
  block[1] = 1;  // audio present
  block[2] = 1;  // linear PCM
  block[3] = signal.audioChannels;
  block[4] = 48;  // kHz
  block[5] = 24;  // bits per sample
  return block;
}

Bytes versionText(const UnitState& state) {
  Bytes block(25, 0);
  const std::size_t length = std::min(state.firmwareVersion.size(), block.size() - 1);
  std::copy_n(state.firmwareVersion.begin(), length, block.begin());
  return block;
}

// An injected packet replaces what the source sends. It is delivered with the
// checksum that the unit computes when it takes it over.
Bytes infoFrame(const std::optional<Bytes>& injected, Bytes received) {
  if (!injected) return received;
  Bytes packet = *injected;
  fixChecksum(packet);
  return packet;
}

}  // namespace

Bytes generalStatus(const UnitState& state) {
  using namespace parameter;
  Bytes block(kStatusDataSize, 0);
  const std::uint8_t mirrored[] = {kInputPort,
                                   kAutoSwitch,
                                   kAutoSwitchPriority,
                                   kScale,
                                   kHdcpLevel,
                                   kCec,
                                   kCecLogicalAddress,
                                   kArcHbr,
                                   kHtpcMode,
                                   kAutoScaleNoUpscale,
                                   kEdidMode,
                                   kEdidAlgorithm,
                                   kLogoLed,
                                   kOled,
                                   kBaudRate};
  for (std::size_t i = 0; i < std::size(mirrored); ++i) block[i] = state.parameter(mirrored[i]);
  block[15] = 0x0F;  // signal on Rx0 and Rx1, sinks on Tx0 and Tx1
  block[16] = state.hotPlugPulses;
  return block;
}

std::optional<Bytes> blockData(const UnitState& state, std::uint8_t which) {
  using namespace selector;
  switch (which) {
    case kVersion:
      return versionText(state);
    case kRx0Status:
      return receiverStatus(state, 0);
    case kRx1Status:
      return receiverStatus(state, 1);
    case kRx0Audio:
      return audioStatus(0);
    case kRx1Audio:
      return audioStatus(1);
    case kTx0Status:
      return transmitterStatus(state, 0);
    case kTx1Status:
      return transmitterStatus(state, 1);
    case kTx0Sink:
      return sinkStatus(state, 0);
    case kTx1Sink:
      return sinkStatus(state, 1);
    case kSpdInfoFrame:
      return defaultSpdInfoFrame();
    case kAviInfoFrame:
      return infoFrame(state.injectedAvi, defaultAviInfoFrame(selectedInput(state).videoIdCode));
    case kAudioInfoFrame:
      return defaultAudioInfoFrame(selectedInput(state).audioChannels);
    case kHdrInfoFrame:
      return infoFrame(state.injectedHdr, defaultHdrInfoFrame());
    case kHvsInfoFrame:
      return defaultHvsInfoFrame();
    case kVsiInfoFrame:
      return infoFrame(state.injectedVsi, defaultVsiInfoFrame());
    default:
      return std::nullopt;
  }
}

}  // namespace solvic::virtual_unit
