/*
 * Reads the unit's firmware version and three info-frames and turns them into short texts in a
 * SensorReading. readSensors drives it: readInfoFrame passes raw bytes to the decoder, and small
 * functions each pick one field from the decoded record. The version is read first and decides
 * whether the unit counts as answering; a frame refused later only leaves its values out.
 */
#include "mqtt/signal_sensors.h"

#include <array>
#include <cstdint>
#include <optional>

#include "context.h"
#include "decode/infoframe.h"
#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

using decode::Field;
using decode::InfoFrameRecord;

// What Home Assistant shows for the HDR info-frame's EOTF code.
constexpr std::array<std::string_view, 4> kHdrKinds = {"SDR", "HDR (gamma)", "HDR10", "HLG"};

// The value may be a bare integer or an object with an integer under "code"; anything else gives
// nullopt, which callers can tell apart from code 0.
std::optional<std::int64_t> codeOf(const Field& field) {
  if (field.value.is_number_integer()) return field.value.get<std::int64_t>();
  if (field.value.is_object() && field.value.contains("code") &&
      field.value["code"].is_number_integer()) {
    return field.value["code"].get<std::int64_t>();
  }
  return std::nullopt;
}

std::string nameOf(const Field& field) {
  if (field.value.is_object() && field.value.contains("name") && field.value["name"].is_string()) {
    return field.value["name"].get<std::string>();
  }
  if (field.value.is_string()) return field.value.get<std::string>();
  return field.text;
}

std::string firmwareText(const unsigned char* bytes) {
  std::string text;
  // Stops at the first zero byte or at the full size, so the buffer needs no terminator.
  for (int i = 0; i < SOLVIC_VERSION_SIZE && bytes[i] != 0; ++i) {
    text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <std::size_t Size>
std::optional<InfoFrameRecord> readInfoFrame(bool (*reader)(unsigned char*)) {
  // The reader gets only a pointer, so Size must cover all that it writes.
  std::array<std::uint8_t, Size> bytes{};
  if (!reader(bytes.data())) return std::nullopt;
  return decode::decodeInfoFrame(bytes);
}

std::string videoFormat(const InfoFrameRecord& avi) {
  const Field* field = decode::findField(avi.fields, "vic");
  if (avi.kind != "avi" || field == nullptr) return "unknown";
  const auto vic = codeOf(*field);
  // Keeps zero and negative codes away from the unsigned cast below. Code 16 gives "VIC 16", with
  // the name in brackets if there is one.
  if (!vic || *vic <= 0) return "no VIC";
  const std::string_view name = decode::vicName(static_cast<unsigned>(*vic));
  return "VIC " + std::to_string(*vic) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

std::string colourFormat(const InfoFrameRecord& avi) {
  const Field* field = decode::findField(avi.fields, "colour_format");
  if (avi.kind != "avi" || field == nullptr) return "unknown";
  return nameOf(*field);
}

std::string hdrKind(const InfoFrameRecord& hdr) {
  // No HDR info-frame: the source sends standard dynamic range.
  if (hdr.kind == "none") return std::string(kHdrKinds[0]);
  const Field* field = decode::findField(hdr.fields, "eotf");
  if (hdr.kind != "hdr" || field == nullptr) return "unknown";
  const auto code = codeOf(*field);
  // Code 2 gives "HDR10"; a code outside 0 to 3 would index past the table, so it falls through to
  // the decoder's own name.
  if (code && *code >= 0 && *code < static_cast<std::int64_t>(kHdrKinds.size())) {
    return std::string(kHdrKinds[static_cast<std::size_t>(*code)]);
  }
  return nameOf(*field);
}

std::string audioChannels(const InfoFrameRecord& audio) {
  const Field* field = decode::findField(audio.fields, "channel_count");
  if (audio.kind != "audio" || field == nullptr) return "unknown";
  if (field->value.is_number_integer()) return std::to_string(field->value.get<std::int64_t>());
  return nameOf(*field);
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
  // A refused frame leaves its keys absent, while "unknown" means that the frame was read but has
  // another kind or lacks the field.
  if (const auto avi = readInfoFrame<SOLVIC_AVI_INFOFRAME_SIZE>(&getAviInfoFrame)) {
    reading.values["video_format"] = videoFormat(*avi);
    reading.values["colour_format"] = colourFormat(*avi);
  }
  if (const auto hdr = readInfoFrame<SOLVIC_INFOFRAME_SIZE>(&getHdrInfoFrame)) {
    reading.values["hdr"] = hdrKind(*hdr);
  }
  if (const auto audio = readInfoFrame<SOLVIC_INFOFRAME_SIZE>(&getAudInfoFrame)) {
    reading.values["audio_channels"] = audioChannels(*audio);
  }
  return reading;
}

}  // namespace solvic::cli::mqtt
