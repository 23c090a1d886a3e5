#include "common/decode/edid_text.h"

#include <cctype>
#include <charconv>

#include "common/decode/hex.h"

namespace solvic::cli::decode {
namespace {

bool isHexDigits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<std::size_t> hexNumber(std::string_view word) {
  std::size_t value = 0;
  auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (failure != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// What a dump's earlier lines tell about the next: whether lines start with
// offsets, and the bytes of the last line, which a "*" line repeats up to
// the next offset (hexdump and od fold runs of equal lines so).
struct DumpState {
  bool offsets = false;
  bool repeating = false;
  std::vector<std::uint8_t> lastLine;
};

// Fills in the lines that a "*" folded, up to `offset`.
bool unfold(std::size_t offset, std::vector<std::uint8_t>& bytes, DumpState& dump,
            std::string& problem) {
  dump.repeating = false;
  // No EDID is larger than 256 blocks: a hostile offset must not make the
  // fold fill gigabytes.
  constexpr std::size_t kLargestUnfolded = 256 * 128;
  if (offset > kLargestUnfolded) {
    problem = "the offset after \"*\" is beyond any EDID";
    return false;
  }
  if (offset < bytes.size() || dump.lastLine.empty() ||
      (offset - bytes.size()) % dump.lastLine.size() != 0) {
    problem = "the offset after \"*\" does not continue the repeated line";
    return false;
  }
  while (bytes.size() < offset)
    bytes.insert(bytes.end(), dump.lastLine.begin(), dump.lastLine.end());
  return true;
}

// A line's bytes after its offset: the hex words, and with an offset (a dump)
// only up to 16 bytes, so that the characters column that follows is not
// read as bytes.
bool appendLine(std::string_view line, std::vector<std::uint8_t>& bytes, DumpState& dump,
                std::string& problem) {
  // hexdump -C ends a line with its characters between bars.
  if (std::size_t bar = line.find('|'); bar != std::string_view::npos) line = line.substr(0, bar);
  std::vector<std::string_view> words = wordsOf(line);
  if (words.empty()) return true;
  if (words.size() == 1 && words.front() == "*") {
    if (!dump.offsets) {
      problem = "\"*\" folds repeated lines of a dump without offsets (dump with -v instead)";
      return false;
    }
    dump.repeating = true;
    return true;
  }
  std::string_view first = words.front();
  bool hasOffset = false;
  if (first.size() > 1 && first.back() == ':' && isHexDigits(first.substr(0, first.size() - 1))) {
    first.remove_suffix(1);  // xxd
    hasOffset = true;
  } else if (dump.offsets ? isHexDigits(first) && first.size() > 2
                          : words.size() > 1 && first.size() > 2 && isHexDigits(first) &&
                                hexNumber(first) == bytes.size()) {
    hasOffset = true;  // od and hexdump -C: an offset, then bytes
  }
  if (hasOffset) {
    dump.offsets = true;
    std::size_t offset = hexNumber(first).value_or(0);
    if (dump.repeating && !unfold(offset, bytes, dump, problem)) return false;
    if (offset != bytes.size()) {
      problem = "its offset ";
      problem.append(first);
      problem += " is not the " + std::to_string(bytes.size()) + " bytes before it";
      return false;
    }
    words.erase(words.begin());
  }
  std::vector<std::uint8_t> lineBytes;
  for (std::string_view word : words) {
    if (hasOffset && lineBytes.size() >= 16) break;
    std::optional<std::vector<std::uint8_t>> parsed = parseHex(word);
    if (!parsed || parsed->empty()) {
      if (hasOffset && !lineBytes.empty()) break;  // xxd: the characters column
      std::string message(1, '"');
      message.append(word.data(), word.size());
      message.append("\" is not hex bytes");
      problem.swap(message);
      return false;
    }
    lineBytes.insert(lineBytes.end(), parsed->begin(), parsed->end());
  }
  // hexdump ends with a line that holds the count alone.
  if (!lineBytes.empty()) dump.lastLine = lineBytes;
  bytes.insert(bytes.end(), lineBytes.begin(), lineBytes.end());
  return true;
}

bool isHeading(std::string_view line) {
  std::vector<std::string_view> words = wordsOf(line);
  if (words.empty()) return false;
  if (line.find_first_not_of("- \t\r") == std::string_view::npos) return true;  // a rule
  // "EDID:", "edid-decode (hex):": words, the last ending in a colon.
  std::string_view last = words.back();
  return last.size() > 1 && last.back() == ':' && !isHexDigits(words.front()) &&
         !isHexDigits(words.front().substr(0, words.front().size() - 1));
}

}  // namespace

bool looksLikeText(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return false;
  for (std::uint8_t b : bytes)
    if (!(b >= 0x20 && b < 0x7F) && b != '\n' && b != '\r' && b != '\t') return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> parseEdidText(std::string_view text, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::size_t number = 0;
  DumpState dump;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (isHeading(line)) continue;
    std::string problem;
    if (!appendLine(line, bytes, dump, problem)) {
      error = "line " + std::to_string(number) + ": " + problem;
      return std::nullopt;
    }
  }
  if (dump.repeating) {
    error = "it ends with \"*\" but no offset after it";
    return std::nullopt;
  }
  if (bytes.empty()) {
    error = "it holds no hex bytes";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace solvic::cli::decode
