// The panel's first answer to "what is coming in and going out": the source's
// signal as its info-frames describe it (the same readings as the MQTT
// sensors) and the monitors on the two outputs, by the names in their EDIDs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/edid.h"
#include "decode/infoframe.h"
#include "serve/unit_api.h"
#include "solvic.h"
#include "unit_blocks.h"

namespace solvic::cli::serve {
namespace {

using decode::Field;
using decode::InfoFrameRecord;
using nlohmann::json;

// The HDR info-frame's EOTF codes as a person names them; no frame at all is
// standard dynamic range.
constexpr std::array<std::string_view, 4> kHdrKinds = {"SDR", "HDR (gamma)", "HDR10", "HLG"};

std::optional<std::int64_t> codeOf(const Field& field) {
  if (field.value.is_number_integer()) return field.value.get<std::int64_t>();
  if (field.value.is_object() && field.value.contains("code") &&
      field.value["code"].is_number_integer())
    return field.value["code"].get<std::int64_t>();
  return std::nullopt;
}

std::string nameOf(const Field& field) {
  if (field.value.is_object() && field.value.contains("name") && field.value["name"].is_string())
    return field.value["name"].get<std::string>();
  if (field.value.is_string()) return field.value.get<std::string>();
  return field.text;
}

// vic, resolution ("3840x2160p"), frame_rate ("60 Hz"), video_format and
// colour_format from the AVI info-frame; null where the frame does not say.
void addVideo(const InfoFrameRecord& avi, json& out) {
  out["vic"] = nullptr;
  out["resolution"] = nullptr;
  out["frame_rate"] = nullptr;
  out["video_format"] = "unknown";
  out["colour_format"] = "unknown";
  if (avi.kind != "avi") return;
  if (const Field* colour = decode::findField(avi.fields, "colour_format"))
    out["colour_format"] = nameOf(*colour);
  const Field* field = decode::findField(avi.fields, "vic");
  const std::optional<std::int64_t> vic = field ? codeOf(*field) : std::nullopt;
  if (!vic) return;
  if (*vic <= 0) {
    out["video_format"] = "no VIC";
    return;
  }
  out["vic"] = *vic;
  const std::string_view name = decode::vicName(static_cast<unsigned>(*vic));
  out["video_format"] =
      "VIC " + std::to_string(*vic) + (name.empty() ? "" : " (" + std::string(name) + ")");
  // The table's names are "WIDTHxHEIGHT{p|i} RATE Hz".
  if (const std::size_t space = name.find(' '); space != std::string_view::npos) {
    out["resolution"] = std::string(name.substr(0, space));
    out["frame_rate"] = std::string(name.substr(space + 1));
  }
}

std::string hdrKind(const InfoFrameRecord& hdr) {
  if (hdr.kind == "none") return std::string(kHdrKinds[0]);
  const Field* field = decode::findField(hdr.fields, "eotf");
  if (hdr.kind != "hdr" || field == nullptr) return "unknown";
  const std::optional<std::int64_t> code = codeOf(*field);
  if (code && *code >= 0 && *code < static_cast<std::int64_t>(kHdrKinds.size()))
    return std::string(kHdrKinds[static_cast<std::size_t>(*code)]);
  return nameOf(*field);
}

std::string audioChannels(const InfoFrameRecord& audio) {
  const Field* field = decode::findField(audio.fields, "channel_count");
  if (audio.kind != "audio" || field == nullptr) return "unknown";
  if (field->value.is_number_integer()) return std::to_string(field->value.get<std::int64_t>());
  return nameOf(*field);
}

struct Reading {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

Reply UnitApi::summary() {
  const BlockReader* avi = findRow(infoFrameReaders(), "avi");
  const BlockReader* hdr = findRow(infoFrameReaders(), "hdr");
  const BlockReader* audio = findRow(infoFrameReaders(), "audio");
  Reading frames[3];
  Reading sinks[2];
  // One job for all five reads. A read that the unit refuses leaves its
  // reading out; one after which the connection is in doubt fails the whole
  // summary, with that read's reason.
  auto outcome = run([&] {
    const BlockReader* readers[3] = {avi, hdr, audio};
    for (std::size_t i = 0; i < 3; ++i) {
      frames[i].bytes.resize(readers[i]->size);
      frames[i].ok = readers[i]->read(frames[i].bytes.data());
      if (!frames[i].ok && service::failureMeansConnectionLost(solvicLastFailure())) return false;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      sinks[i].bytes.resize(SOLVIC_EDID_SIZE);
      sinks[i].ok = getEdidTx(i == 1, sinks[i].bytes.data());
      if (!sinks[i].ok && service::failureMeansConnectionLost(solvicLastFailure())) return false;
    }
    return true;
  });
  if (!outcome || !outcome->ok) return failed("reading the signal summary", outcome);

  json body = json::object();
  if (frames[0].ok) addVideo(decode::decodeInfoFrame(frames[0].bytes), body);
  body["hdr"] = frames[1].ok ? json(hdrKind(decode::decodeInfoFrame(frames[1].bytes))) : json();
  body["audio_channels"] =
      frames[2].ok ? json(audioChannels(decode::decodeInfoFrame(frames[2].bytes))) : json();
  json outputs = json::array();
  for (std::size_t i = 0; i < 2; ++i) {
    json sink{{"port", i == 0 ? "tx0" : "tx1"}, {"read", sinks[i].ok}};
    if (sinks[i].ok) {
      const decode::EdidSummary edid = decode::summarizeEdid(sinks[i].bytes);
      sink["edid_valid"] = edid.headerValid && edid.checksumValid;
      sink["monitor_name"] = edid.monitorName;
      sink["manufacturer"] = edid.manufacturer;
    }
    outputs.push_back(std::move(sink));
  }
  body["sinks"] = std::move(outputs);
  return {200, body};
}

}  // namespace solvic::cli::serve
