// The inside of the info-frame decoder, shared by its files: the payload as
// the frame families read it, their tables of bit fields, and one decoder per
// family (infoframe_avi.cpp, infoframe_hdr.cpp, infoframe_audio.cpp,
// infoframe_spd.cpp, infoframe_vendor.cpp). infoframe.cpp reads the header
// and hands the payload to the family the type names. Not for the decoder's
// callers: they use infoframe.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "common/decode/field.h"

namespace solvic::cli::decode::infoframe_payload {

// A coded value and what it means.
struct Name {
  int code;
  std::string_view name;
};

// A field of `width` bits at `shift` in payload byte `byte` (PB1 = 1).
struct BitField {
  std::string_view key;
  std::string_view label;
  int byte;
  int shift;
  int width;
  std::span<const Name> names;  // coded values; empty for plain numbers
  std::string_view unit;
};

// The flags of several families.
inline constexpr Name kYesNo[]{{0, "no"}, {1, "yes"}};

// The name of `code` in `names`, "" for a code not listed.
std::string_view nameOf(std::span<const Name> names, int code);

// A coded field's JSON value and text; a code without a name is "reserved".
nlohmann::json coded(int code, std::string_view name);
std::string codedText(int code, std::string_view name);

// The frame's payload, PB1 = payload[1]; bytes beyond the payload given are
// missing and their fields are left out.
class Payload {
 public:
  explicit Payload(std::span<const std::uint8_t> payload) : payload_(payload) {}
  bool has(int pb) const { return pb >= 1 && static_cast<std::size_t>(pb) <= payload_.size(); }
  unsigned at(int pb) const { return has(pb) ? payload_[pb - 1] : 0; }
  unsigned word(int pb) const { return at(pb) | at(pb + 1) << 8; }  // least significant first
  // Up to `count` characters from PB`first`, ended by a zero byte; characters
  // outside printable ASCII become '?', trailing spaces are dropped.
  std::string text(int first, int count) const;

 private:
  std::span<const std::uint8_t> payload_;
};

// Appends one field per row of `table` whose byte the payload holds.
void addBitFields(const Payload& p, std::span<const BitField> table, Fields& out);

// The fields of each family, appended to `out`.
void decodeAvi(const Payload& p, Fields& out);
void decodeHdr(const Payload& p, Fields& out);
void decodeAudio(const Payload& p, Fields& out);
void decodeSpd(const Payload& p, Fields& out);
void decodeVendor(const Payload& p, Fields& out);

}  // namespace solvic::cli::decode::infoframe_payload
