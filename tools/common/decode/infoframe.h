// CTA-861 info-frames as the unit delivers and takes them: type, version,
// payload length L, checksum, then L payload bytes (the L + 4 bytes add up
// to 0 mod 256). Decodes the header, checks the checksum and names the main
// fields of the AVI, HDR static metadata, audio, SPD and vendor-specific
// frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/decode/field.h"

namespace solvic::cli::decode {

struct InfoFrameRecord {
  // "avi", "hdr", "audio", "spd", "vendor", "none" (all zero: no frame) or
  // "unknown" (another type).
  std::string kind;
  std::string name;  // "AVI", "HDR static metadata", ...
  std::uint8_t type = 0;
  std::uint8_t version = 0;
  std::uint8_t length = 0;          // payload length L from the header
  std::uint8_t checksum = 0;        // byte 3 as given
  bool complete = false;            // the bytes given hold all L + 4
  bool checksumValid = false;       // complete, and the L + 4 bytes add up to 0
  std::vector<std::uint8_t> bytes;  // header, checksum, payload: L + 4 bytes (fewer if incomplete)
  Fields fields;
};

InfoFrameRecord decodeInfoFrame(std::span<const std::uint8_t> packet);

// {"kind", "name", "type", "version", "length", "checksum", "checksum_valid",
//  "complete", "bytes" (hex), "fields": {...}}: documented in tools/README.md.
nlohmann::json toJson(const InfoFrameRecord& record);

// A heading line and one line per field.
std::string toText(const InfoFrameRecord& record);

// The checksum that makes `packet`'s first L + 4 bytes add up to 0, for
// packets built by hand; `packet` must hold at least 4 bytes.
std::uint8_t infoFrameChecksum(std::span<const std::uint8_t> packet);

// "3840x2160p 60 Hz" for a CTA-861 VIC, "" for one not in the table.
std::string_view vicName(unsigned vic);

}  // namespace solvic::cli::decode
