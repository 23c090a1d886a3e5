// Reading a batch: one bounded line at a time, split into words as a shell
// would.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace solvic::cli {

// The longest batch line taken; a longer one (or a stream without line
// breaks) is an error at that line, never a growing buffer.
inline constexpr std::size_t kMaxBatchLine = 64 * 1024;

enum class LineRead { kLine, kEnd, kTooLong };

// The next line of `input` without its line break, at most `limit` bytes.
// kTooLong leaves the rest of the line unread.
LineRead readBoundedLine(std::istream& input, std::string& line, std::size_t limit = kMaxBatchLine);

// `line` as words: spaces and tabs separate them, "double" and 'single'
// quotes keep spaces (inside double quotes a backslash escapes " and \).
// false with `error` set for an unterminated quote or a NUL byte.
bool splitBatchLine(const std::string& line, std::vector<std::string>& words, std::string& error);

}  // namespace solvic::cli
