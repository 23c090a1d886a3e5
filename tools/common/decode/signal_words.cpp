#include "common/decode/signal_words.h"

#include <cstdint>
#include <optional>

namespace solvic::cli::decode {

std::string videoFormat(const InfoFrameRecord& avi) {
  const Field* field = findField(avi.fields, "vic");
  if (avi.kind != "avi" || field == nullptr) return "unknown";
  const std::optional<std::int64_t> vic = fieldCode(*field);
  if (!vic || *vic <= 0) return "no VIC";
  const std::string_view name = vicName(static_cast<unsigned>(*vic));
  return "VIC " + std::to_string(*vic) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

std::string colourFormat(const InfoFrameRecord& avi) {
  const Field* field = findField(avi.fields, "colour_format");
  if (avi.kind != "avi" || field == nullptr) return "unknown";
  return fieldName(*field);
}

std::string hdrKind(const InfoFrameRecord& hdr) {
  // No HDR info-frame: the source sends standard dynamic range.
  if (hdr.kind == "none") return std::string(kHdrKinds[0]);
  const Field* field = findField(hdr.fields, "eotf");
  if (hdr.kind != "hdr" || field == nullptr) return "unknown";
  const std::optional<std::int64_t> code = fieldCode(*field);
  if (code && *code >= 0 && *code < static_cast<std::int64_t>(kHdrKinds.size()))
    return std::string(kHdrKinds[static_cast<std::size_t>(*code)]);
  return fieldName(*field);
}

std::string audioChannels(const InfoFrameRecord& audio) {
  const Field* field = findField(audio.fields, "channel_count");
  if (audio.kind != "audio" || field == nullptr) return "unknown";
  if (field->value.is_number_integer()) return std::to_string(field->value.get<std::int64_t>());
  return fieldName(*field);
}

}  // namespace solvic::cli::decode
