// A batch read line by line and each line split into words as a shell
// would: quotes, escapes, white space of every kind, bytes that are not text,
// lines longer than the reader takes. Whatever the input, the reading ends,
// no line is longer than the bound, and no word holds more than its line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "solvic/commands/batch_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::cli;
  // A small bound, so that the fuzzer reaches it.
  constexpr std::size_t kLimit = 64;
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  std::vector<std::string> words;
  std::string error;
  for (LineRead read; (read = readBoundedLine(input, line, kLimit)) != LineRead::kEnd;) {
    if (read == LineRead::kTooLong) break;
    if (line.size() > kLimit) __builtin_trap();
    words.clear();
    error.clear();
    if (!splitBatchLine(line, words, error)) {
      if (error.empty()) __builtin_trap();  // a refusal says why
      continue;
    }
    std::size_t total = 0;
    for (const std::string& word : words) total += word.size();
    if (total > line.size()) __builtin_trap();
  }
  return 0;
}
