// What the unit's on-screen display can show, one rule for the tool, the
// panel and (mirrored) the Python binding: 1 to 35 printable ASCII
// characters, space to tilde. The library sends the bytes as they are, so
// anything else would reach the display as garbage or cut the text at a NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace solvic::cli {

inline constexpr std::size_t kMaxOsdText = 35;

// Empty when the display can show `text`; else why not, as a sentence that
// starts with "the OSD text".
inline std::string osdTextProblem(std::string_view text) {
  if (text.empty() || text.size() > kMaxOsdText)
    return "the OSD text takes 1 to " + std::to_string(kMaxOsdText) + " characters, not " +
           std::to_string(text.size());
  for (char c : text)
    if (c < 0x20 || c > 0x7E)
      return "the OSD text may hold printable ASCII characters only (space to ~)";
  return {};
}

}  // namespace solvic::cli
