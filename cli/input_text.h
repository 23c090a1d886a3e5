// Text files as editors save them: a UTF-8 file may start with a byte order
// mark (Notepad), and a UTF-16 file starts with one (Notepad's "Unicode",
// PowerShell 5's `>`). The decoder turns either into UTF-8 as it is read, a
// piece at a time, so that a reader with a bound on its lines keeps it.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace solvic::cli
