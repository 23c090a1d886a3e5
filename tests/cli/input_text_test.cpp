// Batch files as Windows editors save them: UTF-8 with and without a byte
// order mark, UTF-16 with one, fed whole and one byte at a time.
#include <gtest/gtest.h>

#include <initializer_list>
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

// UTF-16LE bytes with their mark, of the code units `units`.
std::string utf16Le(std::initializer_list<char16_t> units) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The code points where UTF-8 takes one byte more, and the surrogates: each
// code unit sequence and the UTF-8 it must become.
TEST(InputText, Utf16BecomesUtf8AtEveryLengthBoundary) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"U+007F", utf16Le({0x007F}), "\x7F"},
      {"U+0080", utf16Le({0x0080}), "\xC2\x80"},
      {"U+07FF", utf16Le({0x07FF}), "\xDF\xBF"},
      {"U+0800", utf16Le({0x0800}), "\xE0\xA0\x80"},
      {"U+D7FF", utf16Le({0xD7FF}), "\xED\x9F\xBF"},
      {"U+E000", utf16Le({0xE000}), "\xEE\x80\x80"},
      {"U+FFFF", utf16Le({0xFFFF}), "\xEF\xBF\xBF"},
      {"U+10000", utf16Le({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},
      {"U+10FFFF", utf16Le({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
      {"two high surrogates, then a low one", utf16Le({0xD800, 0xD800, 0xDC00}),
       "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"a high surrogate before a plain unit", utf16Le({0xDBFF, 'a'}),
       "\xEF\xBF\xBD"
       "a"},
      {"a high surrogate at the end", utf16Le({'a', 0xD800}), "a\xEF\xBF\xBD"},
      {"a low surrogate after a pair", utf16Le({0xD800, 0xDC00, 0xDFFF}),
       "\xF0\x90\x80\x80\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeWhole(c.bytes), c.text) << c.name;
    EXPECT_EQ(decodeBytewise(c.bytes), c.text) << c.name << ", a byte at a time";
  }
}

}  // namespace
