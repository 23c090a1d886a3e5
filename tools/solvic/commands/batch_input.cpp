/*
 * Supplies a batch with its lines and words: readBoundedLine takes characters straight from the
 * stream's buffer, and splitBatchLine scans a line once, tracking quotes. Both refill buffers that
 * the caller owns.
 */
#include "solvic/commands/batch_input.h"

namespace solvic::cli {

LineRead readBoundedLine(std::istream& input, std::string& line, std::size_t limit) {
  line.clear();
  std::streambuf* buffer = input.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      input.setstate(std::ios::eofbit);
      // A last line without a line break is still delivered; the next call finds nothing and
      // returns kEnd.
      return line.empty() ? LineRead::kEnd : LineRead::kLine;
    }
    if (c == '\n') return LineRead::kLine;
    // Tested before the append, so a line of exactly `limit` bytes passes if its line break
    // follows.
    if (line.size() == limit) return LineRead::kTooLong;
    line.push_back(static_cast<char>(c));
  }
}

bool splitBatchLine(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  // Tells an empty quoted word from no word: `set ""` yields two words, the second empty.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\0') {
      error = "a NUL byte at column " + std::to_string(i + 1);
      return false;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is emptied before reuse.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c != '"' && c != '\'') {
      word += c;
      continue;
    }
    // Quotes may sit inside a word: a"b c"d becomes the single word ab cd.
    const std::size_t opened = i;
    for (++i; i < line.size() && line[i] != c; ++i) {
      if (line[i] == '\0') {
        error = "a NUL byte at column " + std::to_string(i + 1);
        return false;
      }
      if (c == '"' && line[i] == '\\' && i + 1 < line.size() &&
          (line[i + 1] == '"' || line[i + 1] == '\\'))
        ++i;
      word += line[i];
    }
    if (i == line.size()) {
      error = std::string("the quote ") + c + " at column " + std::to_string(opened + 1) +
              " is not closed";
      return false;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

}  // namespace solvic::cli
