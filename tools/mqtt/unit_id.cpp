/*
 * Builds a unit's id from how it was chosen: an ordinal becomes a number suffix, a link name is
 * cleaned and, if too long, shortened.
 */
#include "mqtt/unit_id.h"

#include <cstdint>
#include <cstdio>

namespace solvic::cli::mqtt {
namespace {

constexpr std::size_t kMaxIdLength = 32;  // as isValidId() takes them
constexpr std::size_t kHashDigits = 8;

bool fitsAnId(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// FNV-1a: a cut name keeps apart from another with the same beginning.
std::uint32_t hashOf(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

std::string defaultIdForUnit(const UnitChoice& choice) {
  const std::string serial = "2025";
  if (!choice.byLink) {
    return choice.ordinal == 0 ? serial : serial + "-" + std::to_string(choice.ordinal);
  }
  std::string id = serial + "-";
  for (char c : choice.link) id += fitsAnId(c) ? c : '-';
  if (id.size() <= kMaxIdLength) return id;
  char hash[kHashDigits + 1];
  // The raw link is hashed, not the cleaned text, so "a.b" and "a:b" give different input.
  std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(hashOf(choice.link)));
  // Leaves room for the dash and the hash: 32 - 8 - 1 = 23 characters stay, "2025-" among them.
  id.resize(kMaxIdLength - kHashDigits - 1);
  return id + "-" + hash;
}

}  // namespace solvic::cli::mqtt
