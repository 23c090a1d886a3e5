// The SPD (source product description) frame: the vendor's and the product's
// names as texts, and the kind of source.
#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode::infoframe_payload {
namespace {

constexpr Name kSourceTypes[]{{0, "unknown"},
                              {1, "digital STB"},
                              {2, "DVD player"},
                              {3, "D-VHS"},
                              {4, "HDD video recorder"},
                              {5, "DVC"},
                              {6, "DSC"},
                              {7, "Video CD"},
                              {8, "game"},
                              {9, "PC general"},
                              {10, "Blu-ray disc"},
                              {11, "Super Audio CD"},
                              {12, "HD DVD"},
                              {13, "PMP"}};
constexpr BitField kSpdFields[]{{"source_type", "Source type", 25, 0, 8, kSourceTypes, ""}};

}  // namespace

// The vendor (PB1-8) and the product (PB9-24) are there only when the frame
// holds all of their bytes: a frame cut short names no half vendor.
void decodeSpd(const Payload& p, Fields& out) {
  if (p.has(8)) {
    std::string vendor = p.text(1, 8);
    out.push_back({"vendor", "Vendor", vendor, vendor});
  }
  if (p.has(24)) {
    std::string product = p.text(9, 16);
    out.push_back({"product", "Product", product, product});
  }
  addBitFields(p, kSpdFields, out);
}

}  // namespace solvic::cli::decode::infoframe_payload
