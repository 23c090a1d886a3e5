// The small part of JSON a capture line uses: one object whose values are
// integers, strings, or arrays of such objects (the device list) or of
// strings (the command line), nested at most two deep. Anything else (floats, true, null, deeper
// nesting, a duplicate key, bytes after the object) is refused with the column.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace solvic::capture {

struct JsonObject;

struct JsonValue {
  enum class Kind { kInteger, kString, kArray };
  Kind kind = Kind::kInteger;
  bool negative = false;
  std::uint64_t magnitude = 0;                     // of an integer
  std::string text;                                // of a string
  std::vector<std::unique_ptr<JsonObject>> items;  // of a list of objects
  std::vector<std::string> words;                  // of a list of strings
};

struct JsonObject {
  std::vector<std::pair<std::string, JsonValue>> fields;
  const JsonValue* find(std::string_view key) const;
};

// The object on `line`; nullopt with `error` set ("column N: ...").
std::optional<JsonObject> parseJsonLine(std::string_view line, std::string& error);

}  // namespace solvic::capture
