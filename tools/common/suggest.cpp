/*
 * Scores known names against a mistyped word and words the resulting error message.
 * unknownNameMessage asks closestName for a suggestion, which ranks the candidates with
 * editDistance; the caller's hint is used only when no candidate is within the limit.
 */
#include "common/suggest.h"

#include <algorithm>
#include <cctype>

namespace solvic::cli {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the optimal string alignment table.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // A swap of neighbours costs one step from two rows and two columns back. For "eidd" against
      // "edid" at i = 3, j = 3, before[1] is 0, so the result is 1 instead of 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // After both swaps previous is the row just filled and before the one above it; current gets
    // the oldest row to overwrite.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::optional<std::string> closestName(std::string_view typed,
                                       const std::vector<std::string>& candidates) {
  // Four letters allow (4 + 1) / 3 = 1 edit, eight allow 3. On a tie the earlier candidate stays.
  const std::size_t limit = std::max<std::size_t>(1, (typed.size() + 1) / 3);
  std::optional<std::string> best;
  std::size_t bestDistance = limit + 1;
  for (const std::string& candidate : candidates) {
    std::size_t distance = editDistance(typed, candidate);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

std::string unknownNameMessage(std::string_view kind, std::string_view typed,
                               const std::vector<std::string>& candidates, std::string_view hint) {
  std::string message = "unknown " + std::string(kind) + " \"" + std::string(typed) + "\"";
  if (std::optional<std::string> closest = closestName(typed, candidates))
    return message + "; did you mean \"" + *closest + "\"?";
  return message + "; " + std::string(hint);
}

}  // namespace solvic::cli
