/*
 * Reads the firmware version and then the info-frames, and gathers the decoded values in one map.
 * The version doubles as the test that the unit answers: when it fails, no frame is asked for.
 * After that the reads are independent, and a failed one only leaves its keys out.
 */
#include "mqtt/signal_sensors.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/context.h"
#include "common/decode/infoframe.h"
#include "common/decode/signal_words.h"
#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

using decode::Field;
using decode::InfoFrameRecord;

// Stops at a zero byte or after SOLVIC_VERSION_SIZE bytes, so the version needs no terminator when
// it fills the buffer.
std::string firmwareText(const unsigned char* bytes) {
  std::string text;
  for (int i = 0; i < SOLVIC_VERSION_SIZE && bytes[i] != 0; ++i) {
    text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The reader gets a bare pointer and cannot see the length, so Size must cover all it writes; a
// smaller one would let it write past the array.
template <std::size_t Size>
std::optional<InfoFrameRecord> readInfoFrame(bool (*reader)(unsigned char*)) {
  std::array<std::uint8_t, Size> bytes{};
  if (!reader(bytes.data())) return std::nullopt;
  return decode::decodeInfoFrame(bytes);
}

}  // namespace

SensorReading readSensors() {
  SensorReading reading;
  unsigned char version[SOLVIC_VERSION_SIZE] = {};
  if (!getSolvicVersion(version)) {
    reading.reason = lastFailureReason();
    return reading;
  }
  reading.answered = true;
  reading.values["firmware"] = firmwareText(version);
  // Both values come from one read of the frame, so they describe the same moment and are present
  // or missing together.
  if (const auto avi = readInfoFrame<SOLVIC_AVI_INFOFRAME_SIZE>(&getAviInfoFrame)) {
    reading.values["video_format"] = decode::videoFormat(*avi);
    reading.values["colour_format"] = decode::colourFormat(*avi);
  }
  if (const auto hdr = readInfoFrame<SOLVIC_INFOFRAME_SIZE>(&getHdrInfoFrame)) {
    reading.values["hdr"] = decode::hdrKind(*hdr);
  }
  if (const auto audio = readInfoFrame<SOLVIC_INFOFRAME_SIZE>(&getAudInfoFrame)) {
    reading.values["audio_channels"] = decode::audioChannels(*audio);
  }
  return reading;
}

}  // namespace solvic::cli::mqtt
