/*
 * Checks which spellings of bytes parseHex takes or refuses, and the exact layout that hexDump
 * prints.
 */
#include <gtest/gtest.h>

#include "common/decode/hex.h"

namespace solvic::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ParseHex, TakesTheWaysPeopleWriteBytes) {
  const std::pair<const char*, Bytes> cases[]{
      {"87 01 1a", {0x87, 0x01, 0x1A}},
      {"87011A", {0x87, 0x01, 0x1A}},
      {"0x87,0x01", {0x87, 0x01}},
      {"87:01-1a\n", {0x87, 0x01, 0x1A}},
      {"", {}},
      {"00", {0x00}},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parseHex(text), bytes) << text;
}

TEST(ParseHex, RefusesOddDigitsAndOtherCharacters) {
  // "8 7" has an even number of digits, but a separator may not split a byte.
  for (const char* text : {"870", "8 7", "zz", "87 g1", "1 2 3"})
    EXPECT_FALSE(parseHex(text).has_value()) << text;
}

TEST(HexDump, AnnotatesOffsetsAndShowsPrintableCharacters) {
  // Seventeen bytes, one more than a row holds, so the last starts a second row at offset 0x10.
  Bytes bytes{'1', '.', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  EXPECT_EQ(hexDump(bytes),
            "0000  31 2e 30 30 00 00 00 00  00 00 00 00 00 00 00 00  |1.00............|\n"
            "0010  ff                                                |.|\n");
}

}  // namespace
}  // namespace solvic::cli
