/*
 * Makes the access token and answers the yes-or-no questions asked of a request's headers: whether
 * the host or origin names this server, which bearer token it carries and whether its body is
 * JSON. HostRule builds its list of accepted host texts once, in lower case, and later compares
 * lowered input with it; only a wildcard listener goes on to parse the host. The functions share
 * no mutable state, and input that does not parse gives false or nothing.
 */
#include "serve/access_guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <bcrypt.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <sys/random.h>
#endif

namespace solvic::cli::serve {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool fillRandom(std::array<unsigned char, 32>& bytes) {
#if defined(_WIN32)
  return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
  // getrandom may return fewer bytes than asked for, so the loop goes on from where the last call
  // stopped.
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
#endif
}

// The host part of "host:port", "[v6]:port" or a bare host; the port after
// the colon, -1 when there is none.
void splitHostPort(std::string_view text, std::string_view& host, int& port) {
  // Set first, so that each early return below reports no port and, unless a host was already cut
  // out, the whole text as the host.
  port = -1;
  host = text;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    std::size_t colon = text.rfind(':');
    // More than one colon without brackets is a bare IPv6 address: "::1" stays whole instead of
    // being split into ":" and port 1.
    if (colon == std::string_view::npos || text.find(':') != colon) return;
    host = text.substr(0, colon);
    rest = text.substr(colon);
  }
  // At least one digit and at most five after the colon, so the value cannot pass 99999 and the
  // int cannot overflow.
  if (rest.size() < 2 || rest.front() != ':' || rest.size() > 6) return;
  int value = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return;
    value = value * 10 + (c - '0');
  }
  port = value;
}

bool isNumericAddress(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Built by appending: gcc 12 warns falsely (-Wrestrict) about chains of
// std::string additions.
std::string withPort(std::string_view host, int port) {
  // A colon in the host means IPv6, which needs brackets to keep the port apart: "::1" and 8080
  // give "[::1]:8080".
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (v6) text += '[';
  text += host;
  if (v6) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

}  // namespace

std::optional<std::string> makeToken() {
  std::array<unsigned char, 32> bytes{};
  if (!fillRandom(bytes)) return std::nullopt;
  std::string token;
  char digits[3];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    token += digits;
  }
  return token;
}

bool sameSecret(std::string_view given, std::string_view expected) {
  // A length difference is recorded here and the loop still runs over all of `expected`. A shorter
  // `given` is padded with zeros; the extra bytes of a longer one are not read, but the result is
  // already nonzero.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

bool isLoopback(std::string_view address) {
  const std::string text = lower(address);
  return text == "localhost" || text == "::1" || text.rfind("127.", 0) == 0;
}

HostRule::HostRule(std::string listenAddress, int port)
    : address_(std::move(listenAddress)),
      port_(port),
      wildcard_(address_ == "0.0.0.0" || address_ == "::") {
  allowed_.push_back(lower(withPort(address_, port_)));
  if (wildcard_ || isLoopback(address_)) {
    for (std::string_view name : {"127.0.0.1", "localhost", "::1"})
      allowed_.push_back(withPort(name, port_));
  }
}

bool HostRule::allows(std::string_view host) const {
  const std::string given = lower(host);
  if (std::find(allowed_.begin(), allowed_.end(), given) != allowed_.end()) return true;
  if (!wildcard_) return false;
  std::string_view name;
  int port;
  splitHostPort(given, name, port);
  return port == port_ && isNumericAddress(name);
}

bool HostRule::allowsOrigin(std::string_view origin) const {
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return allows(origin.substr(kScheme.size()));
}

std::string HostRule::origin() const {
  // A wildcard is an address to listen on, not one to open in a browser, so loopback stands in for
  // it.
  const std::string shown = wildcard_ ? "127.0.0.1" : address_;
  return "http://" + withPort(shown, port_);
}

std::optional<std::string_view> bearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer ";
  if (authorization.size() <= kScheme.size()) return std::nullopt;
  if (lower(authorization.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  // A view into the caller's header text: it is valid only as long as that text is.
  std::string_view token = authorization.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  if (token.empty()) return std::nullopt;
  return token;
}

bool isJsonContentType(std::string_view contentType) {
  // Without a ';' find() gives npos and substr() takes the whole value.
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return lower(type) == "application/json";
}

}  // namespace solvic::cli::serve
