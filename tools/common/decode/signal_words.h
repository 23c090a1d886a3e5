// The signal as the MQTT sensors and the panel's summary name it, from the
// decoded info-frames: one wording for both faces.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/decode/infoframe.h"

namespace solvic::cli::decode {

// The HDR info-frame's EOTF codes as a person names them; no frame at all is
// standard dynamic range.
inline constexpr std::array<std::string_view, 4> kHdrKinds = {"SDR", "HDR (gamma)", "HDR10", "HLG"};

// "VIC 97 (3840x2160p 60 Hz)", "no VIC", or "unknown" without an AVI frame.
std::string videoFormat(const InfoFrameRecord& avi);
// The AVI frame's colour format by name, or "unknown".
std::string colourFormat(const InfoFrameRecord& avi);
// "SDR", "HDR10", "HLG", ... from the HDR frame (or its absence), or "unknown".
std::string hdrKind(const InfoFrameRecord& hdr);
// The audio frame's channel count, or "unknown".
std::string audioChannels(const InfoFrameRecord& audio);

}  // namespace solvic::cli::decode
