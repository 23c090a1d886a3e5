/*
 * Asks the C runtime on Windows, and POSIX isatty elsewhere, whether standard input or standard
 * error is a terminal; a pipe gives false.
 */
#include "common/output/terminal.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace solvic::cli {

#if defined(_WIN32)
bool standardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
#else
bool standardInputIsTerminal() { return isatty(fileno(stdin)) != 0; }
bool standardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }
#endif

}  // namespace solvic::cli
