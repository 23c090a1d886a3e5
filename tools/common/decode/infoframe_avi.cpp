// The AVI frame: the picture's colour format, colorimetry, aspect and range,
// and its VIC, named from the list of the formats sources send most.
#include <cstddef>

#include "common/decode/infoframe.h"
#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode {
namespace infoframe_payload {
namespace {

// The field is three bits wide; codes 4 to 6 have no row and come out as "reserved".
constexpr Name kColourFormats[]{
    {0, "RGB"}, {1, "YCbCr 4:2:2"}, {2, "YCbCr 4:4:4"}, {3, "YCbCr 4:2:0"}, {7, "IDO-defined"}};
constexpr Name kBarInfo[]{{0, "none"}, {1, "vertical"}, {2, "horizontal"}, {3, "both"}};
constexpr Name kScanInfo[]{{0, "no data"}, {1, "overscan"}, {2, "underscan"}};
constexpr Name kColorimetry[]{
    {0, "no data"}, {1, "SMPTE 170M (BT.601)"}, {2, "BT.709"}, {3, "extended"}};
constexpr Name kPictureAspect[]{{0, "no data"}, {1, "4:3"}, {2, "16:9"}};
// CTA-861 gives these codes a meaning only when the active format bit in byte 1 is set, which
// active_format_present shows.
constexpr Name kActiveAspect[]{
    {8, "same as picture"}, {9, "4:3 (centre)"}, {10, "16:9 (centre)"}, {11, "14:9 (centre)"}};
// Under CTA-861 these codes apply only when the colorimetry field reads 3, "extended".
constexpr Name kExtendedColorimetry[]{{0, "xvYCC601"},
                                      {1, "xvYCC709"},
                                      {2, "sYCC601"},
                                      {3, "opYCC601"},
                                      {4, "opRGB"},
                                      {5, "BT.2020 YcCbcCrc"},
                                      {6, "BT.2020 RGB or YCbCr"},
                                      {7, "additional"}};
constexpr Name kQuantization[]{{0, "default"}, {1, "limited"}, {2, "full"}};
// Two bits wide like the RGB range, but numbered differently: 1 is full range here and limited
// range there.
constexpr Name kYccQuantization[]{{0, "limited"}, {1, "full"}};
constexpr Name kScaling[]{{0, "none"}, {1, "horizontal"}, {2, "vertical"}, {3, "both"}};
constexpr Name kContentType[]{{0, "graphics"}, {1, "photo"}, {2, "cinema"}, {3, "game"}};

// Row order is output order, and decodeAvi splits the table by row count, so a row added or
// removed above the VIC comment must change kRowsBeforeVic too. As an example, byte 1 at 0x32
// reads as colour format 1 (YCbCr 4:2:2), active format info present, bar info 0 (none) and scan
// info 2 (underscan).
constexpr BitField kAviFields[]{
    {"colour_format", "Colour format", 1, 5, 3, kColourFormats, ""},
    {"active_format_present", "Active format info", 1, 4, 1, kYesNo, ""},
    {"bar_info", "Bar info", 1, 2, 2, kBarInfo, ""},
    {"scan_info", "Scan info", 1, 0, 2, kScanInfo, ""},
    {"colorimetry", "Colorimetry", 2, 6, 2, kColorimetry, ""},
    {"picture_aspect", "Picture aspect", 2, 4, 2, kPictureAspect, ""},
    {"active_format_aspect", "Active format aspect", 2, 0, 4, kActiveAspect, ""},
    {"it_content", "IT content", 3, 7, 1, kYesNo, ""},
    {"extended_colorimetry", "Extended colorimetry", 3, 4, 3, kExtendedColorimetry, ""},
    {"quantization_range", "RGB quantization range", 3, 2, 2, kQuantization, ""},
    {"scaling", "Non-uniform scaling", 3, 0, 2, kScaling, ""},
    // VIC: decoded beside the table (its name comes from the VIC list)
    {"ycc_quantization_range", "YCC quantization range", 5, 6, 2, kYccQuantization, ""},
    {"content_type", "Content type", 5, 4, 2, kContentType, ""},
    {"pixel_repetition", "Pixel repetition", 5, 0, 4, {}, "extra copies"},
};

// The VICs that sources send most, with their formats.
constexpr Name kVics[]{
    {1, "640x480p 60 Hz"},      {2, "720x480p 60 Hz"},      {3, "720x480p 60 Hz"},
    {4, "1280x720p 60 Hz"},     {5, "1920x1080i 60 Hz"},    {6, "720x480i 60 Hz"},
    {7, "720x480i 60 Hz"},      {16, "1920x1080p 60 Hz"},   {17, "720x576p 50 Hz"},
    {18, "720x576p 50 Hz"},     {19, "1280x720p 50 Hz"},    {20, "1920x1080i 50 Hz"},
    {21, "720x576i 50 Hz"},     {22, "720x576i 50 Hz"},     {31, "1920x1080p 50 Hz"},
    {32, "1920x1080p 24 Hz"},   {33, "1920x1080p 25 Hz"},   {34, "1920x1080p 30 Hz"},
    {60, "1280x720p 24 Hz"},    {61, "1280x720p 25 Hz"},    {62, "1280x720p 30 Hz"},
    {63, "1920x1080p 120 Hz"},  {64, "1920x1080p 100 Hz"},  {93, "3840x2160p 24 Hz"},
    {94, "3840x2160p 25 Hz"},   {95, "3840x2160p 30 Hz"},   {96, "3840x2160p 50 Hz"},
    {97, "3840x2160p 60 Hz"},   {98, "4096x2160p 24 Hz"},   {99, "4096x2160p 25 Hz"},
    {100, "4096x2160p 30 Hz"},  {101, "4096x2160p 50 Hz"},  {102, "4096x2160p 60 Hz"},
    {117, "3840x2160p 100 Hz"}, {118, "3840x2160p 120 Hz"}, {199, "7680x4320p 60 Hz"}};

}  // namespace

// Makes two passes over one table with the VIC in between, so the fields come out in payload byte
// order. A payload that stops early loses just the fields whose bytes are absent.
void decodeAvi(const Payload& p, Fields& out) {
  // The rows before the VIC, the VIC with its format, the rows after it.
  constexpr std::size_t kRowsBeforeVic = 11;
  addBitFields(p, std::span(kAviFields).first(kRowsBeforeVic), out);
  if (p.has(4)) {
    // The whole byte is taken as the VIC, since codes such as 199 need the eighth bit.
    int vic = static_cast<int>(p.at(4));
    std::string_view format = vicName(p.at(4));
    // Without this, coded and codedText would turn the empty name into "reserved", which is wrong
    // for a VIC that is merely not in kVics. VIC 97 gives "3840x2160p 60 Hz (97)", and 0 gives
    // "unlisted (0)".
    if (format.empty()) format = "unlisted";
    out.push_back({"vic", "VIC", coded(vic, format), codedText(vic, format)});
  }
  addBitFields(p, std::span(kAviFields).subspan(kRowsBeforeVic), out);
}

}  // namespace infoframe_payload

// Defined outside infoframe_payload because infoframe.h declares it in the decode namespace. The
// view returned points at the constant table's text, so it stays valid for the whole run.
std::string_view vicName(unsigned vic) {
  return infoframe_payload::nameOf(infoframe_payload::kVics, static_cast<int>(vic));
}

}  // namespace solvic::cli::decode
