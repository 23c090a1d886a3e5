// Bytes as hexadecimal: dumps for people, strings for JSON, and parsing what
// a user types or a file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli {

// "10 04 e0" (lower case, `separator` between bytes).
std::string hexBytes(std::span<const std::uint8_t> bytes, std::string_view separator = "");

// An offset-annotated dump, 16 bytes a line, with the printable characters:
//   0000  31 2e 30 30 20 76 69 72  74 75 61 6c 00 00 00 00  |1.00 virtual....|
std::string hexDump(std::span<const std::uint8_t> bytes);

// Hex digits with optional spaces, colons, commas or dashes between bytes and
// optional 0x prefixes ("87 01 1a", "87011a", "0x87,0x01"); nothing when the
// text holds anything else or an odd digit.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text);

}  // namespace solvic::cli
