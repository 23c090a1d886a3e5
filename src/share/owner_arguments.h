// The owner program's arguments in UTF-8, as the library passes them. On
// Windows the C runtime hands a program its arguments in the ANSI code page,
// which cannot hold every path (a bridge library in a directory named in
// another script would arrive with '?' in it), so there they are taken from
// the wide command line instead. Elsewhere they are the arguments as given.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>
#endif

namespace solvic::share {

class OwnerArguments {
 public:
  OwnerArguments(int argc, char** argv) : count_(argc), values_(argv) {
#if defined(_WIN32)
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    for (int i = 0; i < count; ++i) {
      const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
      if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
      texts_.push_back(std::move(text));
    }
    LocalFree(wide);
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
    count_ = count;
    values_ = pointers_.data();
#endif
  }

  int count() const noexcept { return count_; }
  char** values() const noexcept { return values_; }

 private:
  int count_;
  char** values_;
#if defined(_WIN32)
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
#endif
};

}  // namespace solvic::share
