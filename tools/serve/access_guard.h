// Who may use the panel's API. The server listens on loopback, but any web
// page the owner visits can make the browser send requests there, and a DNS
// name can be re-pointed at 127.0.0.1. So every request must name this server
// in its Host header (a rebound name does not), and every API call must carry
// the token printed at start, which no other page can know. Changes come only
// as POST with a JSON body: a form or a plain link cannot send one without a
// preflight, and the server answers no preflight (no CORS headers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli::serve {

// 32 bytes from the operating system's random source, as 64 hex digits;
// nothing when the source cannot be read.
std::optional<std::string> makeToken();

// True when `given` and `expected` are equal, in a time that does not depend
// on where they differ.
bool sameSecret(std::string_view given, std::string_view expected);

// True when `address` is a loopback address (127.0.0.0/8, ::1, localhost).
bool isLoopback(std::string_view address);

// The Host header values that name this server: the listening address, and
// the loopback names when it listens on loopback or on every address. A
// server on every address also takes any numeric address (a name that an
// attacker could re-point is never numeric).
class HostRule {
 public:
  HostRule(std::string listenAddress, int port);
  bool allows(std::string_view host) const;
  // True for "http://HOST" with a HOST that allows() takes.
  bool allowsOrigin(std::string_view origin) const;
  // "http://127.0.0.1:PORT", the origin that the page has.
  std::string origin() const;

 private:
  std::string address_;
  int port_;
  bool wildcard_;
  std::vector<std::string> allowed_;  // exact host:port texts, lower case
};

// The token of an "Authorization: Bearer TOKEN" header, or nothing.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// True for "application/json", with or without parameters.
bool isJsonContentType(std::string_view contentType);

}  // namespace solvic::cli::serve
