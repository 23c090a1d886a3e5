// A batch line split into words as a shell would: quotes, escapes, white
// space of every kind, bytes that are not text. Whatever the line, the split
// ends, and no word holds more than the line did.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  try {
    for (const std::string& word : solvic::cli::splitCommandLine(line)) total += word.size();
  } catch (const std::exception&) {
    // A line the splitter refuses is a usage error, reported as such.
    return 0;
  }
  if (total > size) __builtin_trap();
  return 0;
}
