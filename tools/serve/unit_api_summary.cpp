// The panel's first answer to "what is coming in and going out": the source's
// signal as its info-frames describe it (the same readings as the MQTT
// sensors) and the monitors on the two outputs, by the names in their EDIDs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/decode/edid.h"
#include "common/decode/infoframe.h"
#include "common/decode/signal_words.h"
#include "common/unit_blocks.h"
#include "serve/unit_api.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using decode::Field;
using decode::InfoFrameRecord;
using nlohmann::json;

// vic, resolution ("3840x2160p"), frame_rate ("60 Hz"), video_format and
// colour_format from the AVI info-frame; null where the frame does not say.
void addVideo(const InfoFrameRecord& avi, json& out) {
  out["video_format"] = decode::videoFormat(avi);
  out["colour_format"] = decode::colourFormat(avi);
  out["vic"] = nullptr;
  out["resolution"] = nullptr;
  out["frame_rate"] = nullptr;
  const Field* field = avi.kind == "avi" ? decode::findField(avi.fields, "vic") : nullptr;
  const std::optional<std::int64_t> vic = field ? decode::fieldCode(*field) : std::nullopt;
  if (!vic || *vic <= 0) return;
  out["vic"] = *vic;
  const std::string_view name = decode::vicName(static_cast<unsigned>(*vic));
  // The table's names are "WIDTHxHEIGHT{p|i} RATE Hz".
  if (const std::size_t space = name.find(' '); space != std::string_view::npos) {
    out["resolution"] = std::string(name.substr(0, space));
    out["frame_rate"] = std::string(name.substr(space + 1));
  }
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
      sinks[i].ok = readEdidKept(edidSlot(false, i == 1), sinks[i].bytes);
      if (!sinks[i].ok && service::failureMeansConnectionLost(solvicLastFailure())) return false;
    }
    return true;
  });
  if (!outcome || !outcome->ok) return failed("reading the signal summary", outcome);

  json body = json::object();
  if (frames[0].ok) addVideo(decode::decodeInfoFrame(frames[0].bytes), body);
  body["hdr"] =
      frames[1].ok ? json(decode::hdrKind(decode::decodeInfoFrame(frames[1].bytes))) : json();
  body["audio_channels"] =
      frames[2].ok ? json(decode::audioChannels(decode::decodeInfoFrame(frames[2].bytes))) : json();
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
