#include "common/output/changes.h"

#include <vector>

namespace solvic::cli {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string changedLines(const std::string& previous, const std::string& now) {
  std::vector<std::string> before = lines(previous), after = lines(now);
  std::string out;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (i >= before.size() || before[i] != after[i]) out += after[i] + "\n";
  if (before.size() > after.size()) {
    // Appended piece by piece: gcc 12 reports a false -Wrestrict overlap for
    // "literal" + std::string in optimized builds.
    out += '(';
    out += std::to_string(before.size() - after.size());
    out += " lines fewer)\n";
  }
  return out;
}

}  // namespace solvic::cli
