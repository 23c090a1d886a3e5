// A request body as the panel reads it: parsed without exceptions, then each
// kind of field taken out of it under the keys the routes use. A refused
// field always says why; an accepted one is inside its bounds. The reply
// that quotes the reason is written strictly, as the panel writes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "serve/json_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nlohmann::json;
  using namespace solvic::cli::serve;
  json body = json::parse(data, data + size, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return 0;

  auto quoted = [](const std::string& reason) {
    if (reason.empty()) __builtin_trap();
    (void)json{{"error", reason}, {"failure", "bad_input"}}.dump();
  };
  for (const char* key : {"value", "bytes", "port", "text", "state", "x"}) {
    std::string reason;
    if (auto bytes = hexField(body, key, 4, 31, reason)) {
      if (bytes->size() < 4 || bytes->size() > 31) __builtin_trap();
    } else {
      quoted(reason);
    }
    reason.clear();
    if (auto number = integerField(body, key, -32768, 65535, std::nullopt, reason)) {
      if (*number < -32768 || *number > 65535) __builtin_trap();
    } else {
      quoted(reason);
    }
    reason.clear();
    if (!switchField(body, key, std::nullopt, reason)) quoted(reason);
    reason.clear();
    if (auto text = textField(body, key, 35, reason)) {
      if (text->size() > 35) __builtin_trap();
    } else {
      quoted(reason);
    }
  }
  return 0;
}
