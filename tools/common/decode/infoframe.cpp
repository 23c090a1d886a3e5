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

std::uint8_t infoFrameChecksum(std::span<const std::uint8_t> packet) {
  unsigned sum = 0;
  std::size_t end = std::min<std::size_t>(packet.size(), packet.size() >= 3 ? packet[2] + 4u : 0u);
  for (std::size_t i = 0; i < end; ++i)
    if (i != 3) sum += packet[i];
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

InfoFrameRecord decodeInfoFrame(std::span<const std::uint8_t> packet) {
  InfoFrameRecord r;
  if (packet.size() >= 1) r.type = packet[0];
  if (packet.size() >= 2) r.version = packet[1];
  if (packet.size() >= 3) r.length = packet[2];
  if (packet.size() >= 4) r.checksum = packet[3];
  std::size_t total = r.length + 4u;
  r.complete = packet.size() >= 4 && packet.size() >= total;
  r.bytes.assign(packet.begin(), packet.begin() + std::min(packet.size(), total));
  unsigned sum = 0;
  for (std::uint8_t b : r.bytes) sum += b;
  r.checksumValid = r.complete && (sum & 0xFF) == 0;

  bool allZero = true;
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
  family::Payload payload(std::span(r.bytes).subspan(std::min<std::size_t>(r.bytes.size(), 4)));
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
  if (r.kind == "none") return "no info-frame (all bytes zero)\n";
  if (!r.complete)
    out += "incomplete: " + std::to_string(r.bytes.size()) + " of " + std::to_string(r.length + 4) +
           " bytes";
  else
    out += std::string("checksum ") + (r.checksumValid ? "valid" : "WRONG");
  out += "\n" + fieldsToText(r.fields);
  return out;
}

}  // namespace solvic::cli::decode

// The vendor-specific frames: the IEEE OUI that tells whose layout follows,
// and the fields of the two layouts decoded here, HDMI Licensing's (extended
// resolution VIC, 3D structure) and the HDMI Forum's (3D valid, ALLM).
namespace solvic::cli::decode::infoframe_payload {
namespace {

constexpr Name kOuiNames[]{{0x000C03, "HDMI Licensing (HDMI 1.4)"},
                           {0xC45DD8, "HDMI Forum"},
                           {0x00D046, "Dolby Laboratories"},
                           {0x90848B, "HDR10+"}};
constexpr Name kHdmiVideoFormat[]{{0, "none"}, {1, "extended resolution"}, {2, "3D"}};
constexpr Name kHdmiVic[]{{1, "3840x2160p 30 Hz"},
                          {2, "3840x2160p 25 Hz"},
                          {3, "3840x2160p 24 Hz"},
                          {4, "4096x2160p 24 Hz (SMPTE)"}};
constexpr Name kStructure3d[]{{0, "frame packing"},    {1, "field alternative"},
                              {2, "line alternative"}, {3, "side-by-side (full)"},
                              {4, "L + depth"},        {5, "L + depth + graphics + graphics-depth"},
                              {6, "top-and-bottom"},   {8, "side-by-side (half)"}};
constexpr BitField kHdmiFields[]{
    {"hdmi_video_format", "HDMI video format", 4, 5, 3, kHdmiVideoFormat, ""}};
constexpr BitField kHdmiVicField[]{{"hdmi_vic", "HDMI VIC", 5, 0, 8, kHdmiVic, ""}};
constexpr BitField kStructure3dFields[]{
    {"structure_3d", "3D structure", 5, 4, 4, kStructure3d, ""},
    {"metadata_3d_present", "3D metadata present", 5, 3, 1, kYesNo, ""}};
constexpr BitField kExtData3dField[]{{"ext_data_3d", "3D extension data", 6, 4, 4, {}, ""}};
constexpr BitField kHdmiForumFields[]{{"forum_version", "Version", 4, 0, 8, {}, ""},
                                      {"valid_3d", "3D valid", 5, 0, 1, kYesNo, ""},
                                      {"allm", "Auto low-latency mode", 5, 1, 1, kYesNo, ""}};

}  // namespace

void decodeVendor(const Payload& p, Fields& out) {
  if (!p.has(3)) return;
  unsigned oui = p.at(1) | p.at(2) << 8 | p.at(3) << 16;  // least significant byte first
  char ouiText[16];
  std::snprintf(ouiText, sizeof ouiText, "%02X-%02X-%02X", oui >> 16, (oui >> 8) & 0xFF,
                oui & 0xFF);
  std::string_view owner = nameOf(kOuiNames, static_cast<int>(oui));
  out.push_back({"oui", "IEEE OUI", ouiText, std::string(ouiText)});
  out.push_back({"oui_name", "Registered to", owner.empty() ? "unknown" : std::string(owner),
                 owner.empty() ? "unknown" : std::string(owner)});
  if (oui == 0x000C03) {
    addBitFields(p, kHdmiFields, out);
    unsigned format = p.at(4) >> 5;
    if (format == 1) addBitFields(p, kHdmiVicField, out);
    if (format == 2) {
      addBitFields(p, kStructure3dFields, out);
      if ((p.at(5) >> 4) >= 8) addBitFields(p, kExtData3dField, out);
    }
  } else if (oui == 0xC45DD8) {
    addBitFields(p, kHdmiForumFields, out);
  }
}

}  // namespace solvic::cli::decode::infoframe_payload
