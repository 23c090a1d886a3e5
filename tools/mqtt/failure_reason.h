// What the error topic says when a command reached the library and failed:
// what happened and what the user can do about it, in the user's words. The
// library's own sentence (which may speak of its functions and of bridge
// statuses) is for the log; reopening the connection is the worker's job,
// never the user's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solvic::cli::mqtt {

// `failure` is the library's SOLVIC_FAILURE after the call; `setting` and
// `payload` name the command ("cec", "OFF").
std::string commandFailureReason(std::int32_t failure, std::string_view setting,
                                 std::string_view payload);

}  // namespace solvic::cli::mqtt
