/*
 * Turns bytes into hex text and reads such text back. hexBytes and hexDump write each byte through
 * appendByte, while parseHex walks its input one character at a time and carries only a pending
 * high digit between characters.
 */
#include "common/decode/hex.h"

#include <cctype>

namespace solvic::cli {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

void appendByte(std::string& out, std::uint8_t b) {
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hexBytes(std::span<const std::uint8_t> bytes, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += separator;
    appendByte(out, bytes[i]);
  }
  return out;
}

std::string hexDump(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    static constexpr char kOffset[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4) out += kOffset[(line >> shift) & 0xF];
    out += ' ';
    std::string text;
    // Runs through all 16 columns even on a short last line, where blanks keep the characters
    // column aligned.
    for (std::size_t i = line; i < line + 16; ++i) {
      out += (i - line == 8) ? "  " : " ";
      if (i < bytes.size()) {
        appendByte(out, bytes[i]);
        text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
      } else {
        out += "  ";
      }
    }
    out += "  |" + text + "|\n";
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A prefix counts only at a byte boundary. In "10x" the 0 completes the byte 0x10 and the x is
    // then refused.
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && high < 0) {
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == ',' || c == '-') {
      if (high >= 0) return std::nullopt;  // a lone digit between separators
      continue;
    }
    int value = digitValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // Text without digits, such as "0x", passes this test and gives an empty vector, so appendLine
  // checks for that separately.
  if (high >= 0) return std::nullopt;
  return bytes;
}

}  // namespace solvic::cli
