// The frame around the payload: the header, the checksum, the kind that the
// type names, and the record as JSON and text. The payload's fields are
// decoded by the family's file (infoframe_payload.h lists them).
#include "common/decode/infoframe.h"

#include <algorithm>
#include <cstdio>

#include "common/decode/hex.h"
#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode {
namespace {

// Ties a header's type byte to the short kind that decodeInfoFrame picks a payload decoder by, and
// to the longer name that toText prints.
struct Layout {
  std::uint8_t type;
  std::string_view kind;
  std::string_view name;
};
constexpr Layout kLayouts[]{{0x81, "vendor", "vendor-specific"},
                            {0x82, "avi", "AVI"},
                            {0x83, "spd", "SPD (source product description)"},
                            {0x84, "audio", "audio"},
                            {0x85, "mpeg", "MPEG source"},
                            {0x86, "ntsc-vbi", "NTSC VBI"},
                            {0x87, "hdr", "HDR static metadata (dynamic range and mastering)"}};

}  // namespace

// Sums the header and payload without byte 3, so the result is the same whether or not a checksum
// is already filled in. For 82 02 0d followed by a zero payload the sum is 0x91 and the result
// 0x6f.
std::uint8_t infoFrameChecksum(std::span<const std::uint8_t> packet) {
  unsigned sum = 0;
  std::size_t end = std::min<std::size_t>(packet.size(), packet.size() >= 3 ? packet[2] + 4u : 0u);
  for (std::size_t i = 0; i < end; ++i)
    if (i != 3) sum += packet[i];
  // A sum of 0 mod 256 gives 0x100, which the cast turns into 0.
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// Accepts a packet of any size: header bytes that are absent keep their defaults, and an
// incomplete frame still has the payload it holds decoded.
InfoFrameRecord decodeInfoFrame(std::span<const std::uint8_t> packet) {
  InfoFrameRecord r;
  if (packet.size() >= 1) r.type = packet[0];
  if (packet.size() >= 2) r.version = packet[1];
  if (packet.size() >= 3) r.length = packet[2];
  if (packet.size() >= 4) r.checksum = packet[3];
  // L = 13 makes 17 bytes in all. Whatever follows them in the packet is padding, kept out of
  // r.bytes and so out of the sum below.
  std::size_t total = r.length + 4u;
  r.complete = packet.size() >= 4 && packet.size() >= total;
  r.bytes.assign(packet.begin(),
                 packet.begin() + static_cast<std::ptrdiff_t>(std::min(packet.size(), total)));
  unsigned sum = 0;
  for (std::uint8_t b : r.bytes) sum += b;
  r.checksumValid = r.complete && (sum & 0xFF) == 0;

  bool allZero = true;
  // Tests the whole packet rather than r.bytes, which holds just four bytes when L is 0. An empty
  // packet also ends up as "none".
  for (std::uint8_t b : packet) allZero = allZero && b == 0;
  if (allZero) {
    r.kind = "none";
    r.name = "no info-frame";
    return r;
  }
  r.kind = "unknown";
  r.name = "unknown type";
  for (const Layout& layout : kLayouts) {
    if (layout.type == r.type) {
      r.kind = layout.kind;
      r.name = layout.name;
    }
  }
  namespace family = infoframe_payload;
  // The offset is capped at the size because subspan must not start past the end of a frame
  // shorter than its header.
  family::Payload payload(std::span(r.bytes).subspan(std::min<std::size_t>(r.bytes.size(), 4)));
  // At most one of these matches. The kinds "mpeg", "ntsc-vbi" and "unknown" have no decoder here
  // and keep an empty field list.
  if (r.kind == "avi") family::decodeAvi(payload, r.fields);
  if (r.kind == "hdr") family::decodeHdr(payload, r.fields);
  if (r.kind == "audio") family::decodeAudio(payload, r.fields);
  if (r.kind == "spd") family::decodeSpd(payload, r.fields);
  if (r.kind == "vendor") family::decodeVendor(payload, r.fields);
  return r;
}

nlohmann::json toJson(const InfoFrameRecord& r) {
  return {{"kind", r.kind},
          {"name", r.name},
          {"type", r.type},
          {"version", r.version},
          {"length", r.length},
          {"checksum", r.checksum},
          {"checksum_valid", r.checksumValid},
          {"complete", r.complete},
          {"bytes", hexBytes(r.bytes)},
          {"fields", fieldsToJson(r.fields)}};
}

std::string toText(const InfoFrameRecord& r) {
  char head[160];
  std::snprintf(head, sizeof head, "%s info-frame (type 0x%02x, version %u, length %u), ",
                r.name.c_str(), r.type, r.version, r.length);
  std::string out = head;
  // Returns ahead of the completeness test, as an empty packet would otherwise be reported as 0 of
  // 4 bytes.
  if (r.kind == "none") return "no info-frame (all bytes zero)\n";
  if (!r.complete)
    out += "incomplete: " + std::to_string(r.bytes.size()) + " of " + std::to_string(r.length + 4) +
           " bytes";
  else
    out += std::string("checksum ") + (r.checksumValid ? "valid" : "WRONG");
  out += '\n';
  out += fieldsToText(r.fields);
  return out;
}

}  // namespace solvic::cli::decode
