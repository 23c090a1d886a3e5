// The broker address of `solvic mqtt`: mqtt://HOST[:PORT] or mqtts://HOST[:PORT].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace solvic::cli::mqtt {

struct BrokerUrl {
  std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
  int port = 1883;
  bool tls = false;  // mqtts://

  // The address as the log shows it, e.g. "mqtts://broker.lan:8883".
  std::string text() const;
};

// Parses `text`; on failure returns nothing and says why in `reason`.
// Credentials inside the address are refused: a password there would be on
// the command line, visible to every user of the machine.
std::optional<BrokerUrl> parseBrokerUrl(std::string_view text, std::string& reason);

// True for addresses that cannot leave the machine (localhost, 127.0.0.0/8, ::1).
bool isLoopbackHost(std::string_view host);

}  // namespace solvic::cli::mqtt
