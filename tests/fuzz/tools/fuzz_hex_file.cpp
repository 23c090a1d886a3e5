// The hex reader and the byte-file reader: what a user types after
// `infoframe set` or `cec send`, and a --file holding raw bytes or hex text.
// The input's first byte chooses the way in; the file goes through a real
// file, as it would from the command line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/decode/edid_text.h"
#include "common/decode/hex.h"
#include "solvic/commands/command_support.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    std::string name = "/tmp/solvic-fuzz-hex.XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(scratchFile().c_str()); });
    return name;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::cli;
  if (size == 0) return 0;
  const bool throughFile = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // EDID files as hex dumps of every kind: never more bytes than an EDID
  // can have, and a refusal says why.
  std::string edidError;
  if (auto edid = decode::parseEdidText(text, edidError)) {
    if (edid->size() > 256 * 128 + text.size()) __builtin_trap();
  } else if (edidError.empty()) {
    __builtin_trap();
  }

  if (auto parsed = parseHex(text)) {
    // Two digits at least for every byte, and hexBytes gives it back.
    if (parsed->size() * 2 > text.size()) __builtin_trap();
    if (hexBytes(*parsed).size() != parsed->size() * 2) __builtin_trap();
  }

  std::vector<std::uint8_t> bytes;
  std::string error;
  if (throughFile) {
    std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (bytesFromHexOrFile({}, scratchFile(), bytes, error)) {
      if (bytes.size() > text.size()) __builtin_trap();
    } else if (error.empty()) {
      __builtin_trap();
    }
  } else {
    // Words as the command line gives them: split at spaces.
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) words.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (!words.empty() && !bytesFromHexOrFile(words, "", bytes, error) && error.empty())
      __builtin_trap();
  }
  return 0;
}
