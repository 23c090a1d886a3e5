// Text and paths are UTF-8 everywhere inside the tool. At the edges, this is
// where the system's own encodings are met: on Windows the command line and
// file names are UTF-16 and the console has a code page of its own; on other
// systems everything is already bytes, and these functions pass them through.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli {

// The program's arguments in UTF-8: on Windows read again from the wide
// command line (main's argv holds them in the ANSI code page, where every
// character outside it has become '?'); elsewhere argv as it is. On Windows
// an argument "/?" (or "-?") becomes "--help", as Windows programs take it.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Lets the console show UTF-8 text: on Windows, when standard output or
// error is a console, its output code page becomes UTF-8 until the program
// ends. Output to files and pipes is left as plain bytes.
void prepareConsoleOutput();

// A path from UTF-8 text, and back.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 path (through the wide name on Windows).
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// The value of the environment variable `name` in UTF-8, nothing when it is
// not set. On Windows read from the process's wide environment: the C
// runtime's copies hold it in the ANSI code page (getenv's, and _wgetenv's,
// which it makes from getenv's on real Windows).
std::optional<std::string> environmentUtf8(const char* name);

// Sets an environment variable to a UTF-8 value that the virtual unit, in
// the same process, reads back as UTF-8 (on Windows through the wide
// environment, which the ANSI one could not carry).
void setEnvironmentUtf8(const char* name, const std::string& value);

}  // namespace solvic::cli
