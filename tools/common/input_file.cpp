#include "common/input_file.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/decode/edid_text.h"
#include "common/decode/hex.h"
#include "common/input_text.h"
#include "common/system_text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace solvic::cli {

std::string inputFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(pathFromUtf8(path), ec);
  if (ec) return {};  // opening it tells what is wrong
  switch (status.type()) {
    case fs::file_type::directory:
      return path + " is a directory, not a file";
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::socket:
      return path + " is a device, not a file";
    default:
      return {};
  }
}

bool readInputFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  if (path != "-") {
    error = inputFileProblem(path);
    if (!error.empty()) return false;
  }
  std::FILE* file = path == "-" ? stdin : openFile(path, "rb");
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
#if defined(_WIN32)
  if (file == stdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
  bytes.clear();
  unsigned char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > limit) break;
  }
  bool failed = std::ferror(file);
  if (file != stdin) (void)std::fclose(file);  // only read: all it held is read already
  if (failed) {
    error = "cannot read " + path;
    return false;
  }
  if (bytes.size() > limit) {
    error = path + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  return true;
}

bool bytesFromHexOrFile(const std::vector<std::string>& hex, const std::string& file,
                        std::vector<std::uint8_t>& bytes, std::string& error) {
  constexpr std::size_t kLimit = 4096;
  if (!hex.empty() && !file.empty()) {
    error = "give the bytes as hex or with --file, not both";
    return false;
  }
  if (!file.empty()) {
    if (!readInputFile(file, kLimit, bytes, error)) return false;
    // A file of hex text is taken as such, as an editor saved it; a file of
    // other bytes is the bytes. Text that is no hex is never sent.
    const bool marked = decodeMarkedText(bytes, file, error);
    if (!error.empty()) return false;
    std::string text(bytes.begin(), bytes.end());
    if (auto parsed = parseHex(text); parsed && !parsed->empty()) {
      bytes = *parsed;
    } else if (marked || decode::looksLikeText(bytes)) {
      error = file + " is text but not hexadecimal bytes (e.g. 87 01 1a or 87011a)";
      return false;
    }
    return true;
  }
  std::string joined;
  for (const std::string& part : hex) joined += part + " ";
  auto parsed = parseHex(joined);
  if (!parsed || parsed->empty()) {
    if (!joined.empty()) joined.pop_back();  // the separator after the last part
    // Appended in turn: gcc 12 at -O3 warns of a false overlap (-Wrestrict)
    // in "literal" + std::string.
    std::string message = "'";
    message += joined;
    message += "' is not hexadecimal bytes (e.g. 87 01 1a or 87011a)";
    error = std::move(message);
    return false;
  }
  bytes = *parsed;
  return true;
}

}  // namespace solvic::cli
