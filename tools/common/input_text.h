// Text files as editors save them: a UTF-8 file may start with a byte order
// mark (Notepad), and a UTF-16 file starts with one (Notepad's "Unicode",
// PowerShell 5's `>`). The decoder turns either into UTF-8 as it is read, a
// piece at a time, so that a reader with a bound on its lines keeps it.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli {

class InputTextDecoder {
 public:
  // Appends the UTF-8 text of the next `bytes` of the file to `out`.
  void decode(std::string_view bytes, std::string& out);
  // At the end of the file: appends what is still held back (a file shorter
  // than a byte order mark; an odd byte or lone surrogate of UTF-16, as
  // U+FFFD).
  void finish(std::string& out);

 private:
  enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };
  void decodeUtf16(std::string_view bytes, std::string& out);
  void appendCodePoint(char32_t codePoint, std::string& out);

  Encoding encoding_ = Encoding::kUnknown;
  std::string start_;    // the first bytes, until the encoding is known
  std::string oddByte_;  // half a UTF-16 unit
  char16_t highSurrogate_ = 0;
};

// Whether `bytes` look like UTF-16 saved without a byte order mark: ASCII
// text with a NUL byte beside every character (what the decoder cannot tell
// from plain bytes, and what a reader should name rather than its NULs).
bool looksLikeUtf16WithoutMark(std::string_view bytes);

// A whole file read as text: when it starts with a byte order mark (UTF-8 or
// UTF-16), `bytes` becomes its UTF-8 text and the result is true. Otherwise
// `bytes` stay as they are and the result is false. UTF-16 without a mark
// is refused with `error` set to words that name the encoding.
bool decodeMarkedText(std::vector<std::uint8_t>& bytes, const std::string& name,
                      std::string& error);
inline constexpr std::string_view kUtf16WithoutMarkWords =
    "looks like UTF-16 without a byte order mark; save it as UTF-8 (or as UTF-16 with its mark)";

// Another stream buffer read through the decoder, so that a batch reads the
// same text whichever of those encodings its file is in. It asks its source
// for no more than the source holds, so that lines written to a pipe one at a
// time are read as they come.
class DecodingStreamBuffer : public std::streambuf {
 public:
  explicit DecodingStreamBuffer(std::streambuf* source) : source_(source) {}

 protected:
  int_type underflow() override;

 private:
  std::streambuf* source_;
  InputTextDecoder decoder_;
  std::string decoded_;
  bool finished_ = false;
};

}  // namespace solvic::cli
