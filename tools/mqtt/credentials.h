// The broker password, from a file or the environment: never from the
// command line, where every user of the machine could read it.
#pragma once

#include <optional>
#include <string>

namespace solvic::cli::mqtt {

inline constexpr const char* kPasswordVariable = "SOLVIC_MQTT_PASSWORD";

struct PasswordSource {
  std::string file;  // --password-file; empty: the environment variable
};

// The password, or "" when none is given. Nothing, with `reason`, when the
// file cannot be read or is empty. The first line of the file counts,
// without its line break. The variable is removed from the environment once
// read, so that no child process inherits it, and its bytes are overwritten,
// so that /proc/PID/environ no longer shows it. `warning` is set when the
// file can be read by other users.
std::optional<std::string> readPassword(const PasswordSource& source, std::string& reason,
                                        std::string& warning);

}  // namespace solvic::cli::mqtt
