// The panel's access token, kept in a file of the user's own, so that a
// restarted panel still accepts the pages that are open (they keep the token
// they were opened with). The file holds the token alone, 64 hex digits, and
// only its owner may read it (mode 0600 on POSIX systems).
#pragma once

#include <optional>
#include <string>

namespace solvic::cli::serve {

// Where the token is kept when no --token-file is given: the user's state
// directory ($XDG_STATE_HOME, else ~/.local/state) on POSIX systems, the
// local application data (%LOCALAPPDATA%) on Windows, each under solvic/.
// Nothing with `error` set when neither can be found.
std::optional<std::string> defaultTokenFile(std::string& error);

// The token in `path`, or a new one written there when the file does not
// exist yet or `makeNew` asks for one. Refused, with `error` saying what to
// do: a symbolic link (not followed), a file that is no regular file, that
// others may read or that is not the user's own, one that holds anything but
// a token (read no further than a token's length and a little more).
// A new token is written to a file of its own first and renamed into place,
// so that a reader never sees half of one.
std::optional<std::string> loadOrMakeToken(const std::string& path, bool makeNew,
                                           std::string& error);

}  // namespace solvic::cli::serve
