// The neutral record of the decoders: named fields that a printer shows as
// text ("Colour format: YCbCr 4:2:2") or as JSON ("colour_format": {...}).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli::decode {

struct Field {
  std::string key;       // stable JSON name, snake_case
  std::string label;     // what a person reads before the value
  nlohmann::json value;  // number, string, bool, or {"code": n, "name": "..."} for coded values
  std::string text;      // the value as a person reads it, with its unit
};

using Fields = std::vector<Field>;

// The field named `key`, or nullptr.
const Field* findField(const Fields& fields, std::string_view key);

// A coded field's number (a plain number, or the code of {"code", "name"}),
// or nothing.
std::optional<std::int64_t> fieldCode(const Field& field);

// A coded field's name, a string field's value, else its text.
std::string fieldName(const Field& field);

// {"key": value, ...} in the order of the fields.
nlohmann::json fieldsToJson(const Fields& fields);

// "  Label: text\n" per field, labels aligned.
std::string fieldsToText(const Fields& fields);

}  // namespace solvic::cli::decode
