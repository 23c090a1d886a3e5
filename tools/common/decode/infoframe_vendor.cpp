// The vendor-specific frames: the IEEE OUI that tells whose layout follows,
// and the fields of the two layouts decoded here, HDMI Licensing's (extended
// resolution VIC, 3D structure) and the HDMI Forum's (3D valid, ALLM).
#include <cstdio>

#include "common/decode/infoframe_payload.h"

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
