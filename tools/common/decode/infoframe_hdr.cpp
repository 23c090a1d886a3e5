// The HDR static metadata frame: the transfer function and, for metadata
// type 1, the mastering display's primaries, white point and luminances and
// the content's light levels.
#include <cmath>
#include <cstdio>

#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode::infoframe_payload {
namespace {

constexpr Name kEotf[]{{0, "SDR (traditional gamma)"},
                       {1, "HDR (traditional gamma)"},
                       {2, "SMPTE ST 2084 (PQ)"},
                       {3, "HLG"}};
constexpr Name kMetadataDescriptor[]{{0, "static metadata type 1"}};

constexpr BitField kHdrFields[]{
    {"eotf", "EOTF", 1, 0, 3, kEotf, ""},
    {"metadata_descriptor", "Metadata descriptor", 2, 0, 3, kMetadataDescriptor, ""},
};

std::string fixed(double value, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// "(x, y)" with four decimals, built by appending: gcc 12 at -O3 warns of a
// false overlap (-Wrestrict) in "(" + std::string.
std::string pointText(double x, double y) {
  std::string text = "(";
  text += fixed(x, 4);
  text += ", ";
  text += fixed(y, 4);
  text += ")";
  return text;
}

double rounded(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

}  // namespace

void decodeHdr(const Payload& p, Fields& out) {
  addBitFields(p, kHdrFields, out);
  if (!p.has(26) || (p.at(2) & 7) != 0) return;  // only static metadata type 1 is laid out
  auto chromaticity = [&](int pb) { return rounded(p.word(pb) * 0.00002, 5); };
  nlohmann::json primaries = nlohmann::json::array();
  std::string primariesText;
  for (int i = 0; i < 3; ++i) {
    double x = chromaticity(3 + 4 * i), y = chromaticity(5 + 4 * i);
    primaries.push_back({{"x", x}, {"y", y}});
    if (i) primariesText += ", ";
    primariesText += pointText(x, y);
  }
  // The frame's order, which sources fill green, blue, red.
  out.push_back({"display_primaries", "Display primaries (G, B, R)", primaries, primariesText});
  double wx = chromaticity(15), wy = chromaticity(17);
  out.push_back({"white_point", "White point", {{"x", wx}, {"y", wy}}, pointText(wx, wy)});
  unsigned maxLum = p.word(19);
  double minLum = rounded(p.word(21) * 0.0001, 4);
  out.push_back({"max_mastering_luminance", "Max mastering luminance", maxLum,
                 std::to_string(maxLum) + " cd/m2"});
  out.push_back(
      {"min_mastering_luminance", "Min mastering luminance", minLum, fixed(minLum, 4) + " cd/m2"});
  out.push_back({"max_cll", "MaxCLL", p.word(23), std::to_string(p.word(23)) + " cd/m2"});
  out.push_back({"max_fall", "MaxFALL", p.word(25), std::to_string(p.word(25)) + " cd/m2"});
}

}  // namespace solvic::cli::decode::infoframe_payload
