// The command line of a program started on Windows, which receives one text
// rather than a list of arguments and splits it itself (CommandLineToArgvW
// and the C runtime split it alike). Each argument is quoted so that it comes
// back whole and unchanged: a space, a quote or a run of backslashes in a
// path can neither split it nor add an argument. Plain code on any system,
// so that it is tested where the tests run.
#pragma once

#include <cstddef>

namespace solvic::share {

// A command line being written into a fixed buffer of `capacity` units of 16
// bits (wchar_t on Windows), always NUL-terminated.
template <typename Unit>
class CommandLine {
 public:
  CommandLine(Unit* text, std::size_t capacity) noexcept : text_(text), capacity_(capacity) {
    if (capacity_ > 0) text_[0] = 0;
  }

  // The program's name, first. It is read up to the next quote with no
  // escapes at all, so a name with a quote in it (which no file name on
  // Windows has) is refused.
  bool addProgram(const Unit* program) noexcept {
    if (used_ != 0) return false;
    if (!put('"')) return false;
    for (const Unit* c = program; *c != 0; ++c)
      if (*c == '"' || !put(*c)) return false;
    return put('"');
  }

  // An argument after the program's name, in quotes: a quote inside it is
  // escaped with a backslash, and the backslashes right before a quote (the
  // closing one too) are doubled; other backslashes stay as they are.
  bool addArgument(const Unit* argument) noexcept {
    if (used_ == 0 || !put(' ') || !put('"')) return false;
    std::size_t backslashes = 0;
    for (const Unit* c = argument;; ++c) {
      if (*c == '\\') {
        ++backslashes;
        continue;
      }
      const bool quoteFollows = *c == 0 || *c == '"';
      for (std::size_t i = 0; i < (quoteFollows ? 2 * backslashes : backslashes); ++i)
        if (!put('\\')) return false;
      backslashes = 0;
      if (*c == 0) break;
      if (*c == '"' && !put('\\')) return false;
      if (!put(*c)) return false;
    }
    return put('"');
  }

 private:
  bool put(Unit unit) noexcept {
    if (capacity_ - used_ < 2) return false;  // the unit and the NUL
    text_[used_++] = unit;
    text_[used_] = 0;
    return true;
  }

  Unit* text_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace solvic::share
