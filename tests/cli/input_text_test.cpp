// Batch files as Windows editors save them: UTF-8 with and without a byte
// order mark, UTF-16 with one, fed whole and one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "common/input_text.h"

namespace {

std::string decodeWhole(const std::string& bytes) {
  solvic::cli::InputTextDecoder decoder;
  std::string out;
  decoder.decode(bytes, out);
  decoder.finish(out);
  return out;
}

std::string decodeBytewise(const std::string& bytes) {
  solvic::cli::InputTextDecoder decoder;
  std::string out;
  for (char c : bytes) decoder.decode(std::string(1, c), out);
  decoder.finish(out);
  return out;
}

// "osd text Café €\r\n" and a character outside the basic plane.
const std::string kText = "osd text Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";

std::string utf16(const std::string& mark, bool littleEndian) {
  // The code units of kText.
  const char16_t units[] = {u"osd text Caf\u00E9 \u20AC \U0001F600\r\n"};
  std::string bytes = mark;
  for (char16_t unit : units) {
    if (unit == 0) break;
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(InputText, EveryEncodingAnEditorSavesBecomesTheSameUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", kText, kText},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + kText, kText},
      {"UTF-16LE with its mark", utf16("\xFF\xFE", true), kText},
      {"UTF-16BE with its mark", utf16("\xFE\xFF", false), kText},
      {"empty", "", ""},
      {"shorter than a mark", "\xEF\xBB", "\xEF\xBB"},
      {"one plain byte", "v", "v"},
      {"a mark alone", "\xEF\xBB\xBF", ""},
      {"UTF-16 with an odd last byte", std::string("\xFF\xFEv\x00w", 5), "v\xEF\xBF\xBD"},
      {"UTF-16 with a lone high surrogate", std::string("\xFF\xFE\x3D\xD8v\x00", 6),
       "\xEF\xBF\xBDv"},
      {"UTF-16 with a lone low surrogate", std::string("\xFF\xFE\x00\xDEv\x00", 6),
       "\xEF\xBF\xBDv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeWhole(c.bytes), c.text) << c.name;
    EXPECT_EQ(decodeBytewise(c.bytes), c.text) << c.name << ", a byte at a time";
  }
}

}  // namespace
