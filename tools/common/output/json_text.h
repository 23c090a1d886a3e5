// JSON as text, for every writer of the tool, the panel and MQTT: bytes that
// are not UTF-8 (from the unit, a file or the user) become U+FFFD instead of
// throwing while the answer is written, so the output is always valid JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace solvic::cli {

// `indent` as nlohmann's dump(): -1 for one line.
inline std::string jsonText(const nlohmann::json& json, int indent = -1) {
  return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace solvic::cli
