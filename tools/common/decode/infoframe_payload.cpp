// Reading a payload and its tables of bit fields, the same for every family.
#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode::infoframe_payload {

// The first matching row wins. An empty view means no row has the code, which coded and codedText
// show as "reserved".
std::string_view nameOf(std::span<const Name> names, int code) {
  for (const Name& n : names)
    if (n.code == code) return n.name;
  return {};
}

nlohmann::json coded(int code, std::string_view name) {
  return {{"code", code}, {"name", name.empty() ? "reserved" : std::string(name)}};
}

std::string codedText(int code, std::string_view name) {
  return (name.empty() ? std::string("reserved") : std::string(name)) + " (" +
         std::to_string(code) + ")";
}

// Reads at most count bytes, stopping early at the payload's end or at a zero byte. Unprintable
// bytes become '?', and trailing spaces used as padding are dropped.
std::string Payload::text(int first, int count) const {
  std::string out;
  for (int pb = first; pb < first + count && has(pb); ++pb) {
    char c = static_cast<char>(at(pb));
    if (c == '\0') break;
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void addBitFields(const Payload& p, std::span<const BitField> table, Fields& out) {
  for (const BitField& row : table) {
    // A row beyond a short payload is left out rather than shown as 0.
    if (!p.has(row.byte)) continue;
    // For shift 4 and width 3 the mask is 7, so a byte of 0x60 gives 6.
    int value = static_cast<int>((p.at(row.byte) >> row.shift) & ((1u << row.width) - 1));
    if (!row.names.empty()) {
      std::string_view name = nameOf(row.names, value);
      out.push_back({std::string(row.key), std::string(row.label), coded(value, name),
                     codedText(value, name)});
    } else {
      std::string text = std::to_string(value);
      if (!row.unit.empty()) {
        // Appended piece by piece: gcc 12 reports a false -Wrestrict overlap for
        // "literal" + std::string in optimized builds.
        text += ' ';
        text += row.unit;
      }
      // JSON gets the bare number without its unit; fieldCode reads this form as well as the coded
      // object.
      out.push_back({std::string(row.key), std::string(row.label), value, text});
    }
  }
}

}  // namespace solvic::cli::decode::infoframe_payload
