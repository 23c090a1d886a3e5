/*
 * Turns a broker address given by the user into host, port and TLS flag, and back into text for
 * display. Parsing takes off the scheme, then one closing slash, refuses parts that have no place
 * here, splits host from port and checks both. The first failure ends it with a reason and no
 * result.
 */
#include "mqtt/broker_url.h"

#include <charconv>

namespace solvic::cli::mqtt {
namespace {

// Plain ranges instead of isalnum keep the answer free of the locale, and the bytes of a non-ASCII
// letter are refused.
bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Tests single characters, not the form of the address. The dot is there for IPv6 addresses that
// end in IPv4 notation.
bool isIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

}  // namespace

std::string BrokerUrl::text() const {
  const bool bracket = host.find(':') != std::string::npos;
  return std::string(tls ? "mqtts://" : "mqtt://") + (bracket ? "[" : "") + host +
         (bracket ? "]" : "") + ":" + std::to_string(port);
}

std::optional<BrokerUrl> parseBrokerUrl(std::string_view text, std::string& reason) {
  BrokerUrl url;
  if (text.starts_with("mqtt://")) {
    text.remove_prefix(7);
  } else if (text.starts_with("mqtts://")) {
    text.remove_prefix(8);
    url.tls = true;
    // Set before the port is parsed, so that a port in the address still replaces it.
    url.port = 8883;
  } else {
    reason = "the broker address must start with mqtt:// or mqtts://";
    return std::nullopt;
  }
  if (text.ends_with('/')) text.remove_suffix(1);
  // Comes before the split, or "user:pw@host" would be answered with a complaint about its port.
  // The reasons never quote the address, so they repeat no password.
  if (text.find('@') != std::string_view::npos) {
    reason = "the broker address must not carry credentials: use --username and --password-file";
    return std::nullopt;
  }
  if (text.find_first_of("/?#") != std::string_view::npos) {
    reason = "the broker address takes a host and a port only";
    return std::nullopt;
  }

  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) {
      reason = "unclosed [ in the broker address";
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) {
        reason = "expected :PORT after the IPv6 address";
        return std::nullopt;
      }
      port = rest.substr(1);
      if (port.empty()) {
        reason = "empty port in the broker address";
        return std::nullopt;
      }
    }
    for (char c : host) {
      if (!isIpv6Char(c)) {
        reason = "not an IPv6 address inside [ ]";
        return std::nullopt;
      }
    }
  } else {
    // Without a colon the whole text is the host. A bare "::1" splits into host ":" and port "1",
    // and the host is then refused for its colon.
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.empty()) {
        reason = "empty port in the broker address";
        return std::nullopt;
      }
    }
    for (char c : host) {
      if (!isHostNameChar(c)) {
        reason = "the broker host may hold letters, digits, '-', '_' and '.' only";
        return std::nullopt;
      }
    }
  }
  if (host.empty()) {
    reason = "the broker address names no host";
    return std::nullopt;
  }
  if (!port.empty()) {
    int value = 0;
    // from_chars takes no leading space or plus sign. "18x" fails on the end pointer,
    // "99999999999" on the error code, "0" and "-1" on the range.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      reason = "the broker port must be a number from 1 to 65535";
      return std::nullopt;
    }
    url.port = value;
  }
  url.host = std::string(host);
  return url;
}

bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace solvic::cli::mqtt
