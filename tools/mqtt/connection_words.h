// What the log says when a connection to the broker ends or an attempt
// fails: libmosquitto's code (or a broker's MQTT 5 reason code, 128 and up)
// in the user's words. libmosquitto's own texts leave many of its codes as
// "Unknown error.", the keep-alive among them.
#pragma once

#include <string>

namespace solvic::cli::mqtt {

// `systemError` is errno (on Windows the socket error) as it stood when the
// library returned `code`; it is told for MOSQ_ERR_ERRNO only.
std::string connectionEndText(int code, int systemError, int keepAliveSeconds);

}  // namespace solvic::cli::mqtt
